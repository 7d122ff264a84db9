#pragma once

#include <QWidget>

#include "design/PLColorToken.h"

// A rounded panel the pages are built from (cards, permission rows, tips,
// the sidebar's privacy note): a fill, a border stroked inside, and
// optionally the faint shadow of a raised card along its lower edge.
// Children are laid out by the owner; the colours follow light and dark.
class OnbSurface : public QWidget
{
    Q_OBJECT

public:
    struct Look {
        qreal radius = 8;
        PLColorToken fill = PLColorToken::bgElevated;
        PLColorToken border = PLColorToken::line1;
        qreal borderWidth = 0.5;
        bool shadow = false; // black at 4 %, 1 point below
    };

    explicit OnbSurface(Look look, QWidget *parent = nullptr);

    // A boxed note: a symbol at the top left (in a box of `symbolBox`), then
    // the text in system 11, ink3Text, wrapping; `margins` inside the box.
    struct Note {
        QString symbol;
        qreal symbolSize = 11;
        int symbolBox = 14;
        QString text;
        int margin = 10; // on all sides; the horizontal margin when `verticalMargin` is set
        int verticalMargin = -1;
        int spacing = 8;
    };
    static OnbSurface *note(Look look, const Note &note, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setBorder(PLColorToken border, qreal width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
