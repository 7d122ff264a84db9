#pragma once

#include "design/PLButton.h"

// A square icon button of the detail screen's footers and transcript pane:
// a symbol centred in a size x size pt square with corner radius 5 and a
// 0.5 pt line2 border. Inactive: symbol in ink2 on bgElevated (bgHover while
// pressed). Active: symbol in ink1 on bgSelected, pressed or not.
//
//     auto *toggle = new PLFooterIconButton("sidebar.right", 12, 28);
//     toggle->setActive(state.isTranscriptVisible());
//     toggle->setToolTip(tr("Hide transcript"));
class PLFooterIconButton : public PLButton
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)

public:
    PLFooterIconButton(const QString &symbol, qreal symbolPointSize, qreal size, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    qreal side() const { return m_size; }

    QSize sizeHint() const override;

    static constexpr qreal kRadius = 5;
    static constexpr qreal kBorderWidth = 0.5;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }

private:
    QString m_symbol;
    qreal m_symbolPointSize;
    qreal m_size;
    bool m_active = false;
};
