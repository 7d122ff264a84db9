#pragma once

#include <QObject>
#include <QPalette>
#include <optional>

class ColorSchemePortal;

// Whether the design system draws light or dark, following the desktop.
//
// The desktop's preference comes from the freedesktop settings portal
// (ColorSchemePortal). Without a portal, or when it states no preference, the
// scheme follows the lightness of the application palette's window colour,
// re-read whenever that palette changes. changed() fires on every switch;
// widgets that paint with PLColor connect it to update():
//
//     connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
//
// setOverride() pins a scheme (the design gallery, screenshots, tests).
class PLAppearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)

public:
    enum class Scheme { Light, Dark };
    Q_ENUM(Scheme)

    // The application's instance, created on first use (GUI thread only).
    // Without a running QGuiApplication it stays light.
    static PLAppearance &instance();

    // An instance following the given portal (tests use one on a private bus name).
    explicit PLAppearance(ColorSchemePortal *portal, QObject *parent = nullptr);

    Scheme scheme() const { return m_scheme; }
    bool isDark() const { return m_scheme == Scheme::Dark; }

    // Pins the scheme; std::nullopt follows the desktop again.
    void setOverride(std::optional<Scheme> scheme);

    // Sets the application palette to `make(scheme())` now and on every
    // switch (PLPalette::applyToApplication passes the design's palette).
    // Without a portal the scheme still follows the desktop's palette: the
    // one seen before ours, and any a theme change sets later.
    void setApplicationPalette(QPalette (*make)(Scheme));

    // The scheme's colours themselves changed (PLColor::setStandIn): sets
    // the application palette again and sends changed() for the widgets.
    void recolor();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reevaluate();
    void applyPalette();
    Scheme desktopScheme() const;

    ColorSchemePortal *m_portal = nullptr;
    std::optional<Scheme> m_override;
    Scheme m_scheme = Scheme::Light;
    QPalette (*m_makePalette)(Scheme) = nullptr;
    // What this object set last, told apart from the desktop's palettes.
    std::optional<QPalette> m_appliedPalette;
    bool m_applying = false;
    // The window colour's lightness of the desktop's palette, once ours replaced it.
    std::optional<qreal> m_desktopLightness;
};
