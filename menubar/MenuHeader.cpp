/*
 * Lays out a page's head as a state mark beside a column of title and second line. The mark is
 * chosen once, from the indicator given to the constructor, and does not change afterwards; a page
 * that needs another mark needs another header. The second line can change at any time through
 * setSub, and its hidden flag is what tells a missing line from an empty one.
 */
#include "menubar/MenuHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/Spinner.h"
#include "menubar/PulseDot.h"

namespace {

// The idle mark: a plain ink3 dot.
class IdleMark : public QWidget
{
public:
    explicit IdleMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(8, 8);
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::ink3());
        painter.drawEllipse(QRectF(rect()));
    }
};

// The returned widget belongs to the parent. All three marks are made with size 8, so titles start
// at the same place whichever is used.
QWidget *markFor(HeaderIndicator indicator, QWidget *parent)
{
    switch (indicator) {
    case HeaderIndicator::rec:
        return new PulseDot(PLColorToken::rec, 8, parent);
    case HeaderIndicator::proc:
        return new Spinner(8, parent);
    case HeaderIndicator::idle:
        break;
    }
    return new IdleMark(parent);
}

} // namespace

MenuHeader::MenuHeader(HeaderIndicator indicator, const QString &title, const std::optional<QString> &sub,
                       QWidget *parent)
    : QWidget(parent)
    , m_indicator(indicator)
    , m_title(new MenuLabel(title, MenuFont::system(13, QFont::DemiBold, -0.13), PLColorToken::ink1, this))
    , m_sub(new MenuLabel(QString(), MenuFont::mono(11), PLColorToken::ink3Text, this))
{
    m_title->setWordWrap(true);
    m_sub->setWordWrap(true);
    auto *text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(m_title);
    text->addWidget(m_sub);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 10);
    row->setSpacing(10);
    row->addWidget(markFor(indicator, this), 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    setSub(sub);
}

QString MenuHeader::title() const
{
    return m_title->text();
}

// Reads the label's own flag, so the answer is right even while the header is not on screen. An
// empty string that was set comes back as an empty string, not as none.
std::optional<QString> MenuHeader::sub() const
{
    if (m_sub->isHidden())
        return std::nullopt;
    return m_sub->text();
}

void MenuHeader::setSub(const std::optional<QString> &sub)
{
    m_sub->setText(sub.value_or(QString()));
    // No empty second line is kept for a missing one.
    m_sub->setVisible(sub.has_value());
}
