#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "design/PLColorToken.h"
#include "design/PLTextStyle.h"

class QTextLayout;

// A text in one of the design system's text styles and colours, with the
// style's tracking and line height honoured across wrapped lines. The colour
// is a token, so the label repaints in the new scheme on a light/dark switch.
//
//     auto *title = new PLTextLabel(meeting.title, PLTextStyle::pageTitle);
//     auto *body = new PLTextLabel(summary, PLTextStyle::bodyText, PLColorToken::ink2);
//     body->setWordWrap(true);
//     body->setMaximumLines(3);          // the third line ends in "…" when cut
class PLTextLabel : public QWidget
{
    Q_OBJECT

public:
    explicit PLTextLabel(QWidget *parent = nullptr);
    explicit PLTextLabel(const QString &text, PLTextStyle style = PLTextStyle::uiDefault,
                         PLColorToken color = PLColorToken::ink1, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    PLTextStyle textStyle() const { return m_style; }
    void setTextStyle(PLTextStyle style);

    PLColorToken colorToken() const { return m_color; }
    void setColorToken(PLColorToken color);
    // A colour outside the tokens (white on a filled button); nullopt returns to the token.
    void setColorOverride(std::optional<QColor> color);
    QColor resolvedColor() const;

    // Shows the text in upper case without changing text().
    bool isUppercase() const { return m_uppercase; }
    void setUppercase(bool uppercase);

    // Off: one line, cut with "…" when too wide. On: wraps at word boundaries.
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap);
    // With word wrap, at most this many lines, the last one cut with "…"; 0 = no limit.
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The font in use: the style's font, upper case when asked.
    QFont styledFont() const;
    // Distance from one baseline to the next when the text wraps.
    qreal linePitch() const;

    // Without a wrap the hint is the whole text on one line; with one, about
    // kPreferredColumns characters wide (the height then follows heightForWidth).
    static constexpr int kPreferredColumns = 48;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString text;
        qreal width;
    };
    QList<Line> layoutLines(qreal width) const;
    qreal heightForLines(qsizetype lines) const;
    void restyle();

    QString m_text;
    PLTextStyle m_style = PLTextStyle::uiDefault;
    PLColorToken m_color = PLColorToken::ink1;
    std::optional<QColor> m_colorOverride;
    bool m_uppercase = false;
    bool m_wordWrap = false;
    int m_maximumLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
