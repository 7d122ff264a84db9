#include "sidebar/SidebarToolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextLabel.h"

namespace {
constexpr qreal kSidebarToolbarSymbolSize = 12;
constexpr qreal kFieldFontSize = 13;
constexpr qreal kSidebarToolbarRadius = 8;
constexpr qreal kSidebarToolbarBorder = 0.5;
constexpr int kSidebarToolbarInset = 12;
constexpr int kBelow = 8;
} // namespace

SidebarToolbar::SidebarToolbar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kFieldHeight + kBelow);
    auto *row = new QHBoxLayout(this);
    // Inside the frame: 12 pt on each side; the frame sits 12 pt in from the column and 8 above what follows.
    row->setContentsMargins(2 * kSidebarToolbarInset, 0, 2 * kSidebarToolbarInset, kBelow);
    row->setSpacing(8);

    const int side = int(std::ceil(PLSymbol::boxSide(kSidebarToolbarSymbolSize)));
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(side, side);
    m_symbol->setAccessibleName(QString());
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->installEventFilter(this);
    m_field->setAccessibleName(tr("Search"));
    m_field->setFont(PLFont::make(PLFontFamily::Sans, kFieldFontSize, QFont::Normal));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(m_field, 1, Qt::AlignVCenter);

    auto *clear = new QToolButton(this);
    clear->setAutoRaise(true);
    clear->setFixedSize(side + 4, side + 4);
    clear->setIconSize(QSize(side, side));
    clear->setAccessibleName(tr("Clear search"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFocusPolicy(Qt::TabFocus);
    m_clear = clear;
    row->addWidget(clear, 0, Qt::AlignVCenter);

    m_hint = new PLTextLabel(QKeySequence(Qt::CTRL | Qt::Key_F).toString(QKeySequence::NativeText),
                             PLTextStyle::monoMeta, PLColorToken::ink4Text, this);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);

    connect(m_field, &QLineEdit::textChanged, this, &SidebarToolbar::followText);
    connect(m_field, &QLineEdit::textChanged, this, &SidebarToolbar::searchTextChanged);
    connect(m_clear, &QAbstractButton::clicked, this, &SidebarToolbar::clearSearch);

    const auto restyle = [this, clear] {
        m_symbol->setPixmap(PLSymbol::pixmap(QStringLiteral("magnifyingglass"), kSidebarToolbarSymbolSize, PLColor::ink3(),
                                             devicePixelRatioF()));
        // ink3: the field's fill would take ink4's disc under 3:1.
        clear->setIcon(PLSymbol::icon(QStringLiteral("xmark.circle.fill"), kSidebarToolbarSymbolSize, PLColor::ink3()));
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, PLColor::ink1());
        palette.setColor(QPalette::PlaceholderText, PLColor::ink4Text());
        m_field->setPalette(palette);
        update();
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
    followText();
    fitPlaceholder();
}

QString SidebarToolbar::placeholderFor(const QFontMetrics &metrics, int width)
{
    const QString full = tr("Search meetings, decisions\u2026");
    return metrics.horizontalAdvance(full) <= width ? full : tr("Search meetings\u2026");
}

void SidebarToolbar::fitPlaceholder()
{
    // QLineEdit keeps 2 px beside its text on either side.
    const QMargins margins = m_field->textMargins();
    const int width = m_field->width() - margins.left() - margins.right() - 4;
    m_field->setPlaceholderText(placeholderFor(m_field->fontMetrics(), width));
}

bool SidebarToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitPlaceholder();
    return QWidget::eventFilter(watched, event);
}

QString SidebarToolbar::searchText() const
{
    return m_field->text();
}

QWidget *SidebarToolbar::shortcutHint() const
{
    return m_hint;
}

void SidebarToolbar::clearSearch()
{
    m_field->clear();
}

void SidebarToolbar::focusSearch()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void SidebarToolbar::followText()
{
    // Any character, a space too, is something to clear.
    const bool hasText = !m_field->text().isEmpty();
    m_clear->setVisible(hasText);
    m_hint->setVisible(!hasText);
}

void SidebarToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(kSidebarToolbarInset, 0, width() - 2 * kSidebarToolbarInset, kFieldHeight);
    PLShape::fillWithBorder(painter, frame, kSidebarToolbarRadius, PLColor::bgElevated(), PLColor::line2(), kSidebarToolbarBorder);
}
