#pragma once

#include <QFont>

#include "design/PLColorToken.h"
#include "design/PLTextStyle.h"

class QWidget;

// The caption look above sections: eyebrowSm type, ink3's text shade, upper
// case whatever case the text was given in.
//
//     auto *caption = new PLTextLabel(tr("Folders"));
//     PLEyebrowStyle::apply(caption);          // shows "FOLDERS"
class PLEyebrowStyle
{
public:
    static constexpr PLTextStyle kStyle = PLTextStyle::eyebrowSm;
    static constexpr PLColorToken kColor = PLColorToken::ink3Text;

    // eyebrowSm's font, set to draw all letters upper case.
    static QFont font();

    // A PLTextLabel takes style, colour and upper case. Any other widget gets
    // the font, and its palette's text colours follow the colour across scheme
    // changes.
    static void apply(QWidget *widget);
};
