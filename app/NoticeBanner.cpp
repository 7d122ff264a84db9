/*
 * Builds a row of warning symbol, title, message and button, and paints its own tinted background.
 * The banner doesn't decide when it is seen: a click only emits dismissed, and the owner hides it
 * or changes the state behind it. Colours are applied by restyle, once at construction and again
 * whenever the appearance changes.
 */
#include "app/NoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLSymbol.h"

namespace {

constexpr qreal kSymbolSize = 15;
constexpr qreal kBackgroundOpacity = 0.12;

// Sets the font only; the colour comes from restyle, so that it can follow the appearance.
QLabel *text(const QString &content, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setFont(PLFont::make(PLFontFamily::Sans, size, weight));
    return label;
}

void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    // Changes one role in a copy of the widget's palette, so the other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

NoticeBanner::NoticeBanner(const QString &titleText, const QString &messageText, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    auto *symbol = new QLabel(this);
    // int() cuts off the fraction and the 1 makes up for it: a side of 18.4 gives 19, so the
    // symbol isn't clipped.
    symbol->setFixedSize(int(PLSymbol::boxSide(kSymbolSize)) + 1, int(PLSymbol::boxSide(kSymbolSize)) + 1);
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *title = text(titleText, 12, QFont::DemiBold, this);
    QLabel *message = text(messageText, 11, QFont::Normal, this);
    message->setWordWrap(true);
    // Messages can carry text from the system, which must not be read as markup.
    message->setTextFormat(Qt::PlainText);
    m_message = message;
    texts->addWidget(title);
    texts->addWidget(message);
    row->addLayout(texts, 1);
    row->addSpacing(12);

    auto *dismiss = new QPushButton(tr("Dismiss"), this);
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setFont(PLFont::make(PLFontFamily::Sans, 12, QFont::DemiBold));
    m_dismiss = dismiss;
    dismiss->setAccessibleName(tr("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, &NoticeBanner::dismissed);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);

    // The captured labels and button are children of this banner, and the connection ends with it,
    // so the pointers stay valid whenever restyle runs.
    const auto restyle = [this, symbol, title, message, dismiss] {
        // The colour and pixel ratio are fixed in the pixmap, so it has to be made anew for each
        // appearance.
        symbol->setPixmap(PLSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kSymbolSize, PLColor::warn(),
                                           devicePixelRatioF()));
        setColor(title, QPalette::WindowText, PLColor::ink1());
        setColor(message, QPalette::WindowText, PLColor::ink3Text());
        setColor(dismiss, QPalette::ButtonText, PLColor::ink2());
        update();
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
}

QString NoticeBanner::message() const
{
    return m_message->text();
}

void NoticeBanner::setMessage(const QString &message)
{
    m_message->setText(message);
}

void NoticeBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The warning tint over the window's own background, in either scheme.
    painter.fillRect(rect(), PLColor::bgApp());
    // Needs the opaque fill beneath it. At 0.12 a background channel of 200 under a tint channel
    // of 100 comes out at 188.
    painter.fillRect(rect(), PLColor::withOpacity(PLColor::warn(), kBackgroundOpacity));
    // The divider along the bottom edge.
    painter.fillRect(QRect(0, height() - 1, width(), 1), PLColor::line1());
}
