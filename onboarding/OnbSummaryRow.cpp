/*
 * Lays out one summary line and lets setRow() refill it, so new values reuse the same child
 * widgets. The constructor ends in setRow() too, which keeps the stored row, the texts, the mark
 * and the accessible strings in agreement. The hairline is chosen at construction and is all that
 * the widget paints itself.
 */
#include "onboarding/OnbSummaryRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "onboarding/OnbSurface.h"

OnbSummaryRow::OnbSummaryRow(const OnbReadySummary::Row &row, bool hairline, QWidget *parent)
    : QWidget(parent), m_hairline(hairline)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(14, 11, 14, 11);
    line->setSpacing(12);
    auto *tile = new OnbSurface({6, PLColorToken::bgSunken, PLColorToken::bgSunken, 0, false}, this);
    tile->setFixedSize(26, 26);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new MenuSymbol(row.symbol, 13, PLColorToken::ink2, QSize(16, 16), tile);
    tileLayout->addWidget(m_symbol, 0, Qt::AlignCenter);
    line->addWidget(tile);
    m_label = new MenuLabel(row.label, MenuFont::system(13, QFont::Medium), PLColorToken::ink1, this);
    line->addWidget(m_label);
    // Keeps the label at the left and pushes the value and the mark to the right edge.
    line->addStretch(1);
    // The value starts empty and the mark as an open circle; setRow() below gives both their real
    // content.
    m_value = new MenuLabel({}, MenuFont::mono(11), PLColorToken::ink3Text, this);
    line->addWidget(m_value);
    m_mark = new MenuSymbol(QStringLiteral("circle"), 11, PLColorToken::ink3, QSize(13, 13), this);
    line->addWidget(m_mark);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    setRow(row);
}

void OnbSummaryRow::setRow(const OnbReadySummary::Row &row)
{
    m_row = row;
    m_symbol->setSymbol(row.symbol);
    m_label->setText(row.label);
    m_value->setText(row.value);
    // Shape and tint change together, so readiness doesn't rest on colour alone.
    m_mark->setSymbol(row.ready ? QStringLiteral("checkmark") : QStringLiteral("circle"));
    // The open circle in ink3: ink4 is too faint for a mark (2.5:1).
    m_mark->setTint(row.ready ? PLColorToken::ok : PLColorToken::ink3);
    setAccessibleName(row.label);
    // A value of "On" is read as "On, ready" or "On, not ready".
    setAccessibleDescription(row.value + (row.ready ? QStringLiteral(", ready") : QStringLiteral(", not ready")));
}

void OnbSummaryRow::paintEvent(QPaintEvent *)
{
    if (!m_hairline)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers the lowest half point: in a row 48 high, from 47.5 to 48.
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), PLColor::line1());
}
