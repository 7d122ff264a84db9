/*
 * Shows the state of the local Ollama server as one line whose text, colours and button follow
 * from m_kind. Changes go through setKind(), first called by the constructor: it stores the kind,
 * rewrites the label and replaces the button. The dot and paintEvent() keep no colour of their own
 * but ask tone() while painting, so a repaint is enough to recolour them.
 */
#include "onboarding/OnbOllamaStatusStrip.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "onboarding/OnbGhostButton.h"

namespace {

// The 8-point dot in the strip's colour.
class Dot : public QWidget
{
public:
    // Keeps a copy of the function, so the caller may pass a temporary; the colour itself is asked
    // for at each paint.
    Dot(const std::function<QColor()> &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    std::function<QColor()> m_color;
};

} // namespace

OnbOllamaStatusStrip::OnbOllamaStatusStrip(std::function<void()> recheck, QWidget *parent)
    : QWidget(parent), m_recheck(std::move(recheck))
{
    setObjectName(QStringLiteral("ollamaStatus"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 10, 12, 10);
    m_row->setSpacing(10);
    // The dot is a child of the strip, so the captured `this` is there whenever it paints.
    m_dot = new Dot([this] { return tone(); }, this);
    m_row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_label = new MenuLabel({}, MenuFont::system(12, QFont::DemiBold), PLColorToken::warnText, this);
    m_label->setElided(true);
    // The stretch of 1 gives the label the spare width and keeps the button at the far end.
    m_row->addWidget(m_label, 1);
    m_row->addSpacing(8);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // m_kind already is checking, but m_shown is still false, so this call passes the early return
    // and fills in the label.
    setKind(Kind::checking);
}

QString OnbOllamaStatusStrip::textFor(Kind kind)
{
    switch (kind) {
    case Kind::detected:
        return QStringLiteral("Ollama detected");
    case Kind::missing:
        return QStringLiteral("Ollama not detected");
    case Kind::checking:
        break;
    }
    return QStringLiteral("Checking for Ollama\u2026");
}

QString OnbOllamaStatusStrip::text() const
{
    return m_label->text();
}

QColor OnbOllamaStatusStrip::tone() const
{
    // Any kind other than detected or missing ends in the warn colour, matching the warnText token
    // that setKind() gives the label.
    switch (m_kind) {
    case Kind::detected:
        return PLColor::ok();
    case Kind::missing:
        return PLColor::rec();
    case Kind::checking:
        break;
    }
    return PLColor::warn();
}

void OnbOllamaStatusStrip::setKind(Kind kind)
{
    // A repeated kind changes nothing, so the present button stays along with any keyboard focus
    // it has. m_shown lets the very first call through.
    if (m_shown && kind == m_kind)
        return;
    m_shown = true;
    m_kind = kind;
    m_label->setText(textFor(kind));
    m_label->setColorToken(kind == Kind::detected  ? PLColorToken::okText
                           : kind == Kind::missing ? PLColorToken::recText
                                                   : PLColorToken::warnText);
    setAccessibleName(textFor(kind));
    if (m_button) {
        // The button may be the one whose click got here: it goes once the click is over.
        m_button->hide();
        // Taken out of the row now, since the deferred deletion happens only back in the event
        // loop, after the new button has been added.
        m_row->removeWidget(m_button);
        m_button->deleteLater();
        m_button = nullptr;
    }
    // While checking, m_button stays null and so does what button() returns. The two other kinds
    // run the same m_recheck and differ only in the title.
    if (kind != Kind::checking) {
        m_button = new OnbGhostButton(kind == Kind::detected ? QStringLiteral("Test connection")
                                                             : QStringLiteral("Re-check"),
                                      m_recheck, this);
        m_button->setObjectName(QStringLiteral("ollamaRecheck"));
        m_row->addWidget(m_button, 0, Qt::AlignVCenter);
        m_button->show();
    }
    update();
}

void OnbOllamaStatusStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tone();
    // Detected has a soft colour of its own; the other kinds use their outline colour thinned to 8
    // percent.
    const QColor fill = m_kind == Kind::detected ? PLColor::okSoft() : PLColor::withOpacity(color, 0.08);
    PLShape::fillWithBorder(painter, QRectF(rect()), 6, fill, color, 0.5);
}
