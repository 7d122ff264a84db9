#pragma once

#include <QLabel>
#include <QWidget>

#include "design/PLColorToken.h"
#include "design/PLFont.h"

class QBoxLayout;
class QVBoxLayout;

// A text of the settings pages in the UI font at a given size and weight,
// coloured by a token so it follows the light/dark scheme.
class SettingsLabel : public QLabel
{
    Q_OBJECT

public:
    SettingsLabel(const QString &text, qreal size, QFont::Weight weight, PLColorToken color,
                  QWidget *parent = nullptr, PLFontFamily family = PLFontFamily::Sans);

    PLColorToken colorToken() const { return m_color; }
    void setColorToken(PLColorToken color);

private:
    void restyle();

    PLColorToken m_color;
};

// The pages' hairline between sections (and between window regions).
class SettingsDivider : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    static constexpr qreal kOpacity = 0.4;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shared building blocks of the settings pages.
namespace SettingsPage {

// A column with no margins and the given spacing, its widgets leading-aligned.
QVBoxLayout *column(int spacing);
// A page's title (sans 22 pt semibold, ink1) and, when given, its wrapping
// description (sans 12.5 pt, ink3Text), 8 pt apart.
QWidget *header(const QString &title, const QString &description = {});
// A section: a column with 12 pt spacing opening with an eyebrow caption;
// the caller adds the rest to the returned column.
QVBoxLayout *section(QWidget *host, const QString &caption);
// A wrapping line of text.
SettingsLabel *wrapping(const QString &text, qreal size, PLColorToken color, QWidget *parent = nullptr);
// A picker with its title on the left.
QWidget *pickerRow(const QString &title, QWidget *picker);
// Puts `child` into a widget of its own (to show and hide a block as one).
QWidget *wrap(QBoxLayout *child);

} // namespace SettingsPage
