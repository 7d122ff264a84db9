#pragma once

#include <QColor>
#include <QSizeF>
#include <functional>

#include "design/PLButton.h"
#include "design/PLColorToken.h"

// The filled primary action: white label (the record style's in the window
// colour when the scheme is dark, where ink1 is light) in sidebarItemBold type, 16 x 8 pt
// of padding, on a solid fill (at 85 % opacity while pressed), corner radius 8.
// The record style fills with ink1, the stop style with a deeper shade of rec
// (PLColor::recFill, for the label's contrast); nothing else differs.
//
//     auto *record = new PLFilledButton(PLFilledButton::Record, tr("Record this meeting"));
//     auto *stop = new PLFilledButton(PLFilledButton::Stop, tr("End & process"));
//     stop->setLeadingGlyph({8, 8}, 7, [](QPainter &p, const QRectF &r, const QColor &c) { ... });
class PLFilledButton : public PLButton
{
    Q_OBJECT

public:
    enum Kind { Record, Stop };
    Q_ENUM(Kind)

    // Paints a small mark left of the label, in the label's colour.
    using GlyphPainter = std::function<void(QPainter &, const QRectF &, const QColor &)>;

    PLFilledButton(Kind kind, const QString &text, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QColor fillColor() const;
    QColor labelColor() const;

    void setLeadingGlyph(QSizeF size, qreal spacing, GlyphPainter painter);
    // A symbol of the symbol registry as the leading mark.
    void setLeadingSymbol(const QString &symbol, qreal pointSize, qreal spacing);

    QSize sizeHint() const override;

    static constexpr qreal kPaddingH = 16;
    static constexpr qreal kPaddingV = 8;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kPressedOpacity = 0.85;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }

private:
    QSizeF contentSize() const;

    Kind m_kind;
    QSizeF m_glyphSize;
    qreal m_glyphSpacing = 0;
    GlyphPainter m_glyph;
};
