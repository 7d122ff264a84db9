#include "onboarding/OnbBody.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLTextLabel.h"

namespace {

// The footer bar: sunken, with a hairline along its top edge.
class FooterBar : public QWidget
{
public:
    explicit FooterBar(QWidget *parent) : QWidget(parent)
    {
        setMinimumHeight(OnbBody::kFooterMinimumHeight);
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PLColor::bgSunken());
        painter.fillRect(QRectF(0, 0, width(), 0.5), PLColor::line1());
    }
};

// A wrapping text narrower than its column: the layout asks for its height at
// the column's width, so the answer is worked out at the width it will have.
class NarrowText : public MenuLabel
{
public:
    using MenuLabel::MenuLabel;
    int heightForWidth(int width) const override { return MenuLabel::heightForWidth(std::min(width, maximumWidth())); }
};

} // namespace

OnbBody::OnbBody(const Header &header, QWidget *content, const QList<QWidget *> &footerLeft,
                 const QList<QWidget *> &footerRight, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    m_header = new QWidget(this);
    auto *head = new QVBoxLayout(m_header);
    head->setContentsMargins(40, 32, 40, 18);
    head->setSpacing(8);
    if (header.eyebrow) {
        m_eyebrow = new PLTextLabel(*header.eyebrow, PLEyebrowStyle::kStyle, PLEyebrowStyle::kColor, m_header);
        PLEyebrowStyle::apply(m_eyebrow);
        head->addWidget(m_eyebrow);
    }
    if (header.title) {
        m_title = new MenuLabel(*header.title, MenuFont::system(26, QFont::DemiBold, -0.26), PLColorToken::ink1,
                                m_header);
        m_title->setWordWrap(true);
        m_title->setAccessibleName(*header.title);
        head->addWidget(m_title);
    }
    if (header.lede) {
        m_lede = new NarrowText(*header.lede, MenuFont::system(15), PLColorToken::ink2, m_header);
        m_lede->setWordWrap(true);
        m_lede->setMaximumWidth(kLedeMaximumWidth);
        // No alignment: the lede takes the width up to its maximum, so it wraps at 520, not at its hint.
        head->addWidget(m_lede);
    }
    page->addWidget(m_header);

    auto *contentBox = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(40, 0, 40, 18);
    contentLayout->setSpacing(0);
    // Content that grows vertically takes the whole area; any other sits at its top.
    const bool fills = m_content && (m_content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    if (m_content) {
        m_content->setParent(contentBox);
        contentLayout->addWidget(m_content, fills ? 1 : 0);
    }
    if (!fills)
        contentLayout->addStretch(1);
    page->addWidget(contentBox, 1);

    m_footer = new FooterBar(this);
    auto *foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(40, 12, 18, 12);
    foot->setSpacing(10);
    auto *left = new QHBoxLayout;
    left->setSpacing(8);
    for (QWidget *widget : footerLeft) {
        widget->setParent(m_footer);
        left->addWidget(widget);
    }
    left->addStretch(1);
    auto *right = new QHBoxLayout;
    right->setSpacing(8);
    for (QWidget *widget : footerRight) {
        widget->setParent(m_footer);
        right->addWidget(widget);
    }
    foot->addLayout(left, 1);
    foot->addLayout(right);
    page->addWidget(m_footer);
}

QWidget *OnbBody::footerNote(const QString &symbol, const QString &text)
{
    auto *note = new QWidget;
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new MenuSymbol(symbol, 11, PLColorToken::ink3, QSize(14, 14), note));
    auto *label = new MenuLabel(text, MenuFont::system(11), PLColorToken::ink3Text, note);
    row->addWidget(label);
    return note;
}
