#pragma once

#include "design/PLButton.h"
#include "integrations/FeedbackSentiment.h"

// One of the feedback prompt's three rating buttons: a symbol over its title
// on a rounded tile, drawn inverted (bgWindow on ink1) while it is the chosen
// rating. The prompt owns the choice and tells the button through setChosen().
class FeedbackSentimentButton : public PLButton
{
    Q_OBJECT

public:
    static constexpr int kWidth = 84;
    static constexpr int kHeight = 56;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kBorderWidth = 0.5;
    static constexpr qreal kSymbolSize = 16;
    static constexpr qreal kTitleSize = 11;
    static constexpr qreal kSpacing = 4;

    explicit FeedbackSentimentButton(FeedbackSentiment sentiment, QWidget *parent = nullptr);

    FeedbackSentiment sentiment() const { return m_sentiment; }
    // "hand.thumbsup", "equal", "hand.thumbsdown".
    static QString symbolName(FeedbackSentiment sentiment);

    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }

private:
    FeedbackSentiment m_sentiment;
    bool m_chosen = false;
};
