/*
 * Gives a widget the caption look by one of two paths. A PLTextLabel is handed the style and
 * colour token; any other widget gets a font and a palette, which setInk() rewrites on each scheme
 * change because a palette stores resolved colours.
 */
#include "design/PLEyebrowStyle.h"

#include <QPalette>
#include <QWidget>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLTextLabel.h"
#include "design/PLTextStyleModifier.h"

namespace {

void setInk(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, PLColor::get(PLEyebrowStyle::kColor));
    palette.setColor(QPalette::Text, PLColor::get(PLEyebrowStyle::kColor));
    widget->setPalette(palette);
}

} // namespace

QFont PLEyebrowStyle::font()
{
    QFont f = PLTextStyleModifier(kStyle).font();
    // Affects drawing only; the text itself keeps its case.
    f.setCapitalization(QFont::AllUppercase);
    return f;
}

void PLEyebrowStyle::apply(QWidget *widget)
{
    if (auto *label = qobject_cast<PLTextLabel *>(widget)) {
        label->setTextStyle(kStyle);
        label->setColorToken(kColor);
        label->setUppercase(true);
        return;
    }
    widget->setFont(font());
    setInk(widget);
    // With the widget as context, the connection ends when it is destroyed, so the lambda is not
    // called with a dangling pointer.
    QObject::connect(&PLAppearance::instance(), &PLAppearance::changed, widget, [widget] { setInk(widget); });
}
