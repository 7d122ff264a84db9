/*
 * Lays out a banner once, in its constructor, from a Content, with labels and an optional button
 * as child widgets, and paints the tinted rectangle behind them from a Look. The Content is not
 * kept: title() and body() read the labels back, and the pointer for a body or button that was not
 * asked for stays null. The Look holds colour tokens rather than colours, so each paint resolves
 * them anew and an appearance change needs only an update.
 */
#include "detail/NotesBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSecondaryButton.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "detail/NotesLinkButton.h"

#include <cmath>

NotesBanner::NotesBanner(const Content &content, const Look &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(content.margins);
    row->setSpacing(int(content.rowSpacing));
    const Qt::Alignment align = content.centred ? Qt::AlignVCenter : Qt::AlignTop;

    // A fractional box side is rounded up to leave room for the whole symbol: 16.2 becomes 17.
    const int side = int(std::ceil(PLSymbol::boxSide(content.symbolSize)));
    auto *symbol = new MenuSymbol(content.symbol, content.symbolSize, content.symbolTint, QSize(side, side), this);
    auto *symbolBox = new QVBoxLayout;
    // The symbol sits in a layout of its own, so that the top padding can shift it against the
    // title without moving the texts.
    symbolBox->setContentsMargins(0, int(content.symbolTopPadding), 0, 0);
    symbolBox->addWidget(symbol);
    row->addLayout(symbolBox);
    row->setAlignment(symbolBox, align);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(int(content.textSpacing));
    m_title = new MenuLabel(content.title, content.titleFont, content.titleColor, this);
    // A centred banner is a single line, so its title does not wrap.
    m_title->setWordWrap(!content.centred);
    texts->addWidget(m_title);
    if (content.body) {
        m_body = new MenuLabel(*content.body, captionFont(), PLColorToken::ink3Text, this);
        m_body->setWordWrap(true);
        texts->addWidget(m_body);
    }
    if (content.buttonPlace == ButtonPlace::belowTexts) {
        m_button = new NotesLinkButton(content.buttonText, this);
        // Adds to the column's own spacing: with a textSpacing of 4 the button stands 5 below the
        // text.
        texts->addSpacing(1);
        texts->addWidget(m_button, 0, Qt::AlignLeft);
    }
    // The stretch factor gives the texts the spare width, which keeps a trailing button at the
    // right edge.
    row->addLayout(texts, 1);
    if (content.centred) {
        row->setAlignment(texts, align);
    } else {
        // Top-aligned by a stretch below rather than by the layout's
        // alignment: an aligned column gets the height of its size hint,
        // which is too short for wrapped lines in a narrow column.
        texts->addStretch(1);
    }

    if (content.buttonPlace == ButtonPlace::trailing) {
        // Tops the row spacing up to a gap of at least 12 before the button: a spacing of 8 gets 4
        // more, 12 or above gets none.
        row->addSpacing(std::max(0, 12 - int(content.rowSpacing)));
        m_button = new PLSecondaryButton(content.buttonText, this);
        m_button->setAccessibleName(content.buttonText);
        row->addWidget(m_button, 0, align);
    }
    setAccessibleName(content.title);
    if (content.body)
        setAccessibleDescription(*content.body);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QString NotesBanner::title() const
{
    return m_title->text();
}

std::optional<QString> NotesBanner::body() const
{
    if (!m_body)
        return std::nullopt;
    return m_body->text();
}

QFont NotesBanner::titleFont()
{
    return MenuFont::system(12, QFont::DemiBold);
}

QFont NotesBanner::captionFont()
{
    return MenuFont::system(10);
}

NotesBanner::Content NotesBanner::warningNotice(const QString &title, const QString &body)
{
    return Content{.symbol = QStringLiteral("exclamationmark.triangle.fill"),
                   .symbolSize = 13,
                   .symbolTint = PLColorToken::warn,
                   .title = title,
                   .titleFont = titleFont(),
                   .body = body,
                   .textSpacing = 2,
                   .rowSpacing = 8};
}

NotesBanner::Look NotesBanner::warningNoticeLook()
{
    // No border is set, so paintEvent takes its plain fill branch.
    return Look{.fill = PLColorToken::warn, .fillOpacity = 0.08};
}

void NotesBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = PLColor::withOpacity(PLColor::get(m_look.fill), m_look.fillOpacity);
    if (m_look.border) {
        PLShape::fillWithBorder(painter, QRectF(rect()), m_look.radius, fill,
                                PLColor::withOpacity(PLColor::get(*m_look.border), m_look.borderOpacity), 1);
    } else {
        painter.fillPath(PLShape::continuousRoundedRect(QRectF(rect()), m_look.radius), fill);
    }
}
