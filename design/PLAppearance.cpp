/*
 * Decides between light and dark and tells the rest of the program. The override, the portal's
 * preference and the lightness of the application palette meet in reevaluate(), which acts when
 * the resulting scheme differs from the current one: first the palette, then changed(). As this
 * class also sets the application palette, the event filter has to tell its own palette from one
 * set from outside.
 */
#include "design/PLAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QThread>

#include "platform/ColorSchemePortal.h"

PLAppearance &PLAppearance::instance()
{
    // Made on first use and not deleted, so the reference holds until the process ends. Creation
    // takes no lock, hence the assertion on the application's thread.
    static PLAppearance *shared = nullptr;
    if (!shared) {
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        auto *portal = new ColorSchemePortal();
        shared = new PLAppearance(portal);
        portal->setParent(shared);
    }
    return *shared;
}

PLAppearance::PLAppearance(ColorSchemePortal *portal, QObject *parent)
    : QObject(parent)
    , m_portal(portal)
{
    if (m_portal)
        connect(m_portal, &ColorSchemePortal::preferenceChanged, this, &PLAppearance::reevaluate);
    // Without a QGuiApplication there is no palette to watch, and the scheme rests on the portal
    // or falls back to Light.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QCoreApplication::instance()->installEventFilter(this);
    // Assigned directly, so the starting scheme emits no changed().
    m_scheme = desktopScheme();
}

void PLAppearance::setOverride(std::optional<Scheme> scheme)
{
    m_override = scheme;
    reevaluate();
}

void PLAppearance::setApplicationPalette(QPalette (*make)(Scheme))
{
    if (m_makePalette == make)
        return;
    m_makePalette = make;
    // The scheme is the same as before, so changed() is not emitted.
    applyPalette();
}

bool PLAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        // m_applying covers events that arrive during our own setPalette() call, the comparison
        // those that arrive after it.
        const QPalette palette = QGuiApplication::palette();
        // Our own palette says nothing about the desktop's scheme.
        if (!m_applying && (!m_appliedPalette || palette != *m_appliedPalette)) {
            // Once our palette is in place, the live one no longer shows the desktop's lightness,
            // so it is noted from the foreign palette before ours goes back on. Before that,
            // desktopScheme() reads the live palette.
            if (m_appliedPalette)
                m_desktopLightness = palette.color(QPalette::Window).lightnessF();
            reevaluate();
            // A palette set from outside replaced ours: ours again, in the scheme it implies.
            if (m_appliedPalette && QGuiApplication::palette() != *m_appliedPalette)
                applyPalette();
        }
    }
    return QObject::eventFilter(watched, event);
}

void PLAppearance::reevaluate()
{
    const Scheme next = m_override.value_or(desktopScheme());
    if (next == m_scheme)
        return;
    m_scheme = next;
    // Comes before changed(), so listeners already find the new palette.
    applyPalette();
    Q_EMIT changed();
}

void PLAppearance::recolor()
{
    // For colours that change within the same scheme, where reevaluate() would return early.
    applyPalette();
    Q_EMIT changed();
}

void PLAppearance::applyPalette()
{
    if (!m_makePalette || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // The last moment to read the desktop's own lightness before our palette covers it.
    if (!m_desktopLightness)
        m_desktopLightness = QGuiApplication::palette().color(QPalette::Window).lightnessF();
    m_appliedPalette = m_makePalette(m_scheme);
    m_applying = true;
    QGuiApplication::setPalette(*m_appliedPalette);
    m_applying = false;
    // As the application resolved it, which is what later changes compare with.
    m_appliedPalette = QGuiApplication::palette();
}

PLAppearance::Scheme PLAppearance::desktopScheme() const
{
    // A stated preference wins; with no portal, no answer or NoPreference the palette decides
    // below.
    if (m_portal && m_portal->preference()) {
        switch (*m_portal->preference()) {
        case ColorSchemePortal::Preference::PreferDark:
            return Scheme::Dark;
        case ColorSchemePortal::Preference::PreferLight:
            return Scheme::Light;
        case ColorSchemePortal::Preference::NoPreference:
            break;
        }
    }
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Scheme::Light;
    // A dark desktop theme without a portal still hands Qt a dark palette.
    const qreal lightness = m_desktopLightness.value_or(QGuiApplication::palette().color(QPalette::Window).lightnessF());
    // A window colour of #202020 has a lightness of about 0.13 and means Dark, #f0f0f0 about 0.94
    // and means Light; exactly 0.5 counts as Light.
    return lightness < 0.5 ? Scheme::Dark : Scheme::Light;
}
