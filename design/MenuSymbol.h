#pragma once

#include <QWidget>

#include "design/PLColorToken.h"

// One symbol of the symbol registry at a point size, tinted with a colour
// token (or a fixed colour such as white on a filled mark), centred in a box
// of the given size.
class MenuSymbol : public QWidget
{
    Q_OBJECT

public:
    MenuSymbol(const QString &symbol, qreal pointSize, PLColorToken tint, QSize box, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    PLColorToken tint() const { return m_tint; }
    void setSymbol(const QString &symbol);
    void setTint(PLColorToken tint);
    void setFixedTint(const QColor &color);
    QColor resolvedTint() const;

    QSize sizeHint() const override { return m_box; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
    PLColorToken m_tint;
    QColor m_fixed;
    QSize m_box;
};
