#pragma once

#include "design/PLButton.h"

// A command shown with its keyboard shortcut as a quiet hint after the title,
// 34 pt high with corner radius 8. The dark style ("Start recording", "New
// recording") has a record dot before the title and a 13 pt semibold title,
// in bgWindow on ink1; the elevated style ("Import audio file…") a 13 pt
// medium title in ink2 on bgElevated with a 0.5 pt line2 border inside its
// edge. The hint is grey text that reads 4.5:1 on either.
//
//     auto *start = new PLShortcutButton(PLShortcutButton::Dark, tr("Start recording"), QStringLiteral("Ctrl+R"));
//
// The hint only shows the shortcut: the button has none of its own. A button
// that fills its width keeps the hint at its right end.
class PLShortcutButton : public PLButton
{
    Q_OBJECT

public:
    enum Style { Dark, Elevated };
    Q_ENUM(Style)

    static constexpr qreal kHeight = 34;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kDefaultPaddingH = 14;

    PLShortcutButton(Style style, const QString &title, const QString &hint, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    QString hint() const { return m_hint; }
    void setHint(const QString &hint);
    void setPaddingH(qreal padding);
    // Takes the width its layout gives it, with the hint at the right end.
    void setFillsWidth(bool fills);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The record dot: 8 pt in rec with a ring of rec at 22 % around it.
    static void paintRecordDot(QPainter &painter, const QPointF &centre);
    // Where the hint is drawn; empty without one.
    QRectF hintArea() const;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }

private:
    QFont titleFont() const;
    qreal titleLeft() const;
    qreal naturalWidth(qreal minimumGap) const;

    Style m_style;
    QString m_hint;
    qreal m_paddingH = kDefaultPaddingH;
    bool m_fillsWidth = false;
};
