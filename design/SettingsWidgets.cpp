/*
 * Supplies the settings pages' coloured label and hairline, and functions that assemble them into
 * headers, sections and rows. Both widgets listen for appearance changes: the label writes the new
 * colour into its palette, while the divider only repaints, as it looks its colour up when
 * painting. The functions return layouts or widgets that mostly have no parent yet, so the caller
 * has to place them.
 */
#include "design/SettingsWidgets.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLTextLabel.h"

SettingsLabel::SettingsLabel(const QString &text, qreal size, QFont::Weight weight, PLColorToken color,
                             QWidget *parent, PLFontFamily family)
    : QLabel(text, parent), m_color(color)
{
    QFont font = PLFont::make(family, size, weight);
    // The hint steers Qt to another fixed-width font if the wanted family is missing.
    if (family == PLFontFamily::Mono)
        font.setStyleHint(QFont::Monospace);
    setFont(font);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &SettingsLabel::restyle);
    restyle();
}

void SettingsLabel::setColorToken(PLColorToken color)
{
    m_color = color;
    restyle();
}

void SettingsLabel::restyle()
{
    // Starts from the current palette so that the other roles keep their colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, PLColor::get(m_color));
    palette.setColor(QPalette::Text, PLColor::get(m_color));
    setPalette(palette);
}

SettingsDivider::SettingsDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
{
    // Only the thickness is fixed; the length is left to the layout.
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::withOpacity(PLColor::ink4(), kOpacity));
}

namespace SettingsPage {

QVBoxLayout *column(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // No alignment of the column itself: an aligned layout is sized by its
    // size hint's width, so wrapped text wider than the page would be given
    // too few lines' height and be cut.
    return layout;
}

QWidget *header(const QString &title, const QString &description)
{
    auto *layout = column(8);
    layout->addWidget(new PLTextLabel(title, PLTextStyle::pageTitle, PLColorToken::ink1));
    if (!description.isEmpty()) {
        auto *line = new PLTextLabel(description, PLTextStyle::uiDefault, PLColorToken::ink3Text);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    return wrap(layout);
}

// `host` only becomes the caption's parent. The column is not installed on it, so the caller must
// do that or add the column to another layout.
QVBoxLayout *section(QWidget *host, const QString &caption)
{
    auto *layout = column(12);
    auto *eyebrow = new PLTextLabel(caption, PLEyebrowStyle::kStyle, PLEyebrowStyle::kColor, host);
    PLEyebrowStyle::apply(eyebrow);
    layout->addWidget(eyebrow);
    return layout;
}

SettingsLabel *wrapping(const QString &text, qreal size, PLColorToken color, QWidget *parent)
{
    auto *label = new SettingsLabel(text, size, QFont::Normal, color, parent);
    label->setWordWrap(true);
    return label;
}

QWidget *pickerRow(const QString &title, QWidget *picker)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *label = new SettingsLabel(title, 12, QFont::Normal, PLColorToken::ink1);
    // With a buddy, an ampersand in the title marks a shortcut key that moves the focus to the
    // picker.
    label->setBuddy(picker);
    row->addWidget(label);
    row->addWidget(picker, 1);
    return wrap(row);
}

// `child` must not belong to a widget or layout yet; setLayout() then moves its widgets under the
// new one.
QWidget *wrap(QBoxLayout *child)
{
    auto *widget = new QWidget;
    widget->setLayout(child);
    return widget;
}

} // namespace SettingsPage
