#pragma once

#include "design/PLButton.h"

// The transcript pane's toggle in the top-right corner of a meeting that has
// no footer (which would carry it): a bare "sidebar.right" symbol, darker
// while the pane is shown.
class InlineTranscriptToggle : public PLButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 28;
    static constexpr qreal kSymbolSize = 13;

    explicit InlineTranscriptToggle(QWidget *parent = nullptr);

    bool showsPane() const { return m_visible; }
    void setPaneVisible(bool visible);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    qreal cornerRadius() const override { return 5; }
    void paintButton(QPainter &painter) override;

private:
    bool m_visible = true;
};
