#pragma once

#include <QProxyStyle>

class QCheckBox;

// The platform style with a check box's box outlined in ink3. The platform
// style derives the box's outline from the window colour, which leaves an
// unchecked box at 1.1:1 (dark) to 1.8:1 (light) against its fill; a control's
// outline needs 3:1. Everything else, the check itself included, is the
// platform's.
//
//     PLCheckBoxStyle::apply(autoRecord);
class PLCheckBoxStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Gives `box` a style of this kind, owned by the box.
    static void apply(QCheckBox *box);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    PLCheckBoxStyle();
};
