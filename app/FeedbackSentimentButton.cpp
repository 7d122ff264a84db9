/*
 * Paints one rating tile as a symbol above its title and holds nothing but its rating and whether
 * it is chosen. A click does not change that flag here; the owner reacts to it and calls
 * setChosen(), which repaints.
 */
#include "app/FeedbackSentimentButton.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

FeedbackSentimentButton::FeedbackSentimentButton(FeedbackSentiment sentiment, QWidget *parent)
    : PLButton(parent), m_sentiment(sentiment)
{
    setText(FeedbackSentiments::title(sentiment));
    setFixedSize(kWidth, kHeight);
    // Focus comes by Tab but not by click, so pressing a rating does not take the keyboard from
    // the comment.
    setFocusPolicy(Qt::TabFocus);
}

QString FeedbackSentimentButton::symbolName(FeedbackSentiment sentiment)
{
    switch (sentiment) {
    case FeedbackSentiment::Up:
        return QStringLiteral("hand.thumbsup");
    case FeedbackSentiment::Neutral:
        return QStringLiteral("equal");
    case FeedbackSentiment::Down:
        // Leaves the switch for the final return, so the function yields a name on every path.
        break;
    }
    return QStringLiteral("hand.thumbsdown");
}

void FeedbackSentimentButton::setChosen(bool chosen)
{
    // The prompt calls this for all its rating buttons on every comment edit; returning early
    // avoids needless repaints.
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

void FeedbackSentimentButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    const QColor content = m_chosen ? PLColor::bgWindow() : PLColor::ink2();
    if (m_chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::ink1());
        painter.drawPath(PLShape::continuousRoundedRect(bounds, kRadius));
    } else {
        PLShape::fillWithBorder(painter, bounds, kRadius, PLColor::bgElevated(), PLColor::line2(), kBorderWidth);
    }

    // Symbol over title, the pair centred in the tile.
    const QFont titleFont = PLFont::make(PLFontFamily::Sans, kTitleSize, QFont::Medium);
    const PLExactFont title(titleFont);
    const qreal symbolSide = PLSymbol::boxSide(kSymbolSize);
    // With a symbol side of 20 and a title height of 14, the stack is 20 + 4 + 14 = 38. In the 56
    // high tile it starts at 28 - 19 = 9 and the title at 33, ending at 47 with 9 left below.
    const qreal stack = symbolSide + kSpacing + title.height();
    const qreal top = bounds.center().y() - stack / 2;
    PLSymbol::paint(&painter, QRectF(bounds.center().x() - symbolSide / 2, top, symbolSide, symbolSide),
                    symbolName(m_sentiment), kSymbolSize, content);
    const QRectF titleRect(bounds.left(), top + symbolSide + kSpacing, bounds.width(), title.height());
    drawCenteredText(painter, titleRect, text(), titleFont, content);
}
