/*
 * A search row of symbol, text field and clear button over a hairline. Typing and clearing both go
 * through the field's textChanged, which shows or hides the clear button and emits queryEdited.
 * setQuery is the silent way in: an owner can copy its own query into the bar without getting it
 * back as an edit. restyle colours the field and the clear icon, at construction and again at each
 * appearance change.
 */
#include "detail/TranscriptFindBar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>

#include <cmath>

#include "design/MenuFont.h"
#include "design/MenuSymbol.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"

namespace {

constexpr int kFindInsetH = 10;
constexpr int kFindInsetV = 6;
constexpr int kFindSpacing = 6;
constexpr qreal kFindSymbolSize = 11;
constexpr qreal kFindFieldSize = 12;
constexpr qreal kFindHairline = 0.5;

} // namespace

TranscriptFindBar::TranscriptFindBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transcriptFindBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kFindInsetH, kFindInsetV, kFindInsetH, kFindInsetV);
    row->setSpacing(kFindSpacing);
    const int box = int(std::ceil(PLSymbol::boxSide(kFindSymbolSize)));
    row->addWidget(new MenuSymbol(QStringLiteral("magnifyingglass"), kFindSymbolSize, PLColorToken::ink3, QSize(box, box),
                                  this));

    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Find in transcript"));
    m_field->setAccessibleName(tr("Find in transcript"));
    m_field->setFont(MenuFont::system(kFindFieldSize));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(m_field, 1);

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(tr("Clear"));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFixedSize(box + 2, box + 2);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The field starts empty and textChanged has not fired yet, so the button is hidden by hand.
    m_clear->hide();
    row->addWidget(m_clear);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT queryEdited(text);
    });
    // Clearing changes the text, so the handler above hides the button and reports the empty
    // query.
    connect(m_clear, &QToolButton::clicked, m_field, &QLineEdit::clear);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &TranscriptFindBar::restyle);
    restyle();
}

QString TranscriptFindBar::query() const
{
    return m_field->text();
}

void TranscriptFindBar::setQuery(const QString &query)
{
    // setText moves the cursor to the end and drops the undo history, so an equal text is left
    // untouched.
    if (m_field->text() == query)
        return;
    // Blocking the field's signals keeps queryEdited from being emitted. It also skips the
    // textChanged handler, which is why the clear button's visibility is set here as well.
    const QSignalBlocker quiet(m_field);
    m_field->setText(query);
    m_clear->setVisible(!query.isEmpty());
}

void TranscriptFindBar::restyle()
{
    // Starting from the field's present palette keeps the roles not set here. The transparent base
    // lets the bar's own background show through.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, PLColor::ink1());
    palette.setColor(QPalette::PlaceholderText, PLColor::ink4Text());
    m_field->setPalette(palette);
    // ink3: ink4's disc would stand under 3:1 on the bar.
    m_clear->setIcon(PLSymbol::icon(QStringLiteral("xmark.circle.fill"), kFindSymbolSize, PLColor::ink3()));
    update();
}

void TranscriptFindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
    // Drawn after the background, which would otherwise cover it, along the lowest half pixel of
    // the bar.
    painter.fillRect(QRectF(0, height() - kFindHairline, width(), kFindHairline), PLColor::line1());
}
