#pragma once

#include "design/PLButton.h"

// A symbol centred in a small square that takes clicks everywhere (the
// folders section's "plus").
class SidebarSymbolButton : public PLButton
{
    Q_OBJECT

public:
    SidebarSymbolButton(const QString &symbol, qreal symbolSize, qreal side, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    qreal cornerRadius() const override { return 4; }
    void paintButton(QPainter &painter) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    qreal m_side;
};
