/*
 * Collects a rating and a comment and hands them to an injected submit function, with an injected
 * mail function as the way out when delivery fails. User input ends in refresh(), which derives
 * the buttons' state from m_sentiment, the comment text and m_sending, then emits stateChanged.
 * send() freezes the input, marks the sheet as sending and leaves the rest to a continuation that
 * can outlive the sheet. restyle() does for colours what refresh() does for state, and runs again
 * whenever the appearance changes.
 */
#include "app/FeedbackPromptView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/FeedbackActionButton.h"
#include "app/FeedbackSentimentButton.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "integrations/FeedbackMail.h"
#include "integrations/TelemetryService.h"
#include "platform/BuildInfo.h"

namespace {

const QString kTitle = QStringLiteral("How are the notes?");
const QString kSubtitle = QStringLiteral(
    "You've generated a few sets of notes now. We're shipping fast \u2014 what's missing, what's broken, "
    "what's good directly shapes the next build.");
const QString kPlaceholder = QStringLiteral("Anything specific? (optional)");
const QString kLater = QStringLiteral("Maybe later");

constexpr int kSubtitleMaxWidth = 440;
constexpr int kRowSpacing = 12;
constexpr int kCommentInset = 4;
constexpr qreal kCommentRadius = 8;
constexpr qreal kCommentBorder = 0.5;

// Starts from the widget's current palette, so the roles not named here keep their colours. QLabel
// draws its text with WindowText by default.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The comment editor's rounded, bordered well.
class CommentBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PLShape::fillWithBorder(painter, rect(), kCommentRadius, PLColor::bgElevated(), PLColor::line2(),
                                kCommentBorder);
    }
};

} // namespace

FeedbackPromptView::FeedbackPromptView(Submit submit, MailFallback fallback, QWidget *parent)
    : QDialog(parent), m_submit(std::move(submit)), m_fallback(std::move(fallback))
{
    setWindowTitle(kTitle);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    // Header.
    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(kTitle, this);
    m_title->setFont(PLFont::make(PLFontFamily::Sans, 22, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignHCenter);
    m_subtitle = new QLabel(kSubtitle, this);
    m_subtitle->setFont(PLFont::make(PLFontFamily::Sans, 12.5, QFont::Normal));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setMaximumWidth(kSubtitleMaxWidth);
    header->addWidget(m_title, 0, Qt::AlignHCenter);
    header->addWidget(m_subtitle); // full width, so it wraps at the sheet's width
    stack->addLayout(header);

    // Ratings.
    auto *ratings = new QHBoxLayout;
    ratings->setSpacing(kRowSpacing);
    ratings->addStretch();
    for (const FeedbackSentiment sentiment : {FeedbackSentiment::Up, FeedbackSentiment::Neutral, FeedbackSentiment::Down}) {
        auto *button = new FeedbackSentimentButton(sentiment, this);
        // The rating is captured by value, so each button keeps its own; a reference would dangle
        // once the loop has moved on.
        connect(button, &QAbstractButton::clicked, this, [this, sentiment] { toggleSentiment(sentiment); });
        m_sentiments << button;
        ratings->addWidget(button);
    }
    ratings->addStretch();
    stack->addLayout(ratings);

    // Comment.
    m_commentBox = new CommentBox(this);
    // 480 - 2 * 32 = 416 wide and 72 high. The inset of 4 on each side leaves the editor 408 by
    // 64.
    m_commentBox->setFixedSize(kWidth - 2 * kPadding, kCommentHeight);
    auto *boxLayout = new QVBoxLayout(m_commentBox);
    boxLayout->setContentsMargins(kCommentInset, kCommentInset, kCommentInset, kCommentInset);
    m_comment = new QPlainTextEdit(m_commentBox);
    m_comment->setFrameShape(QFrame::NoFrame);
    m_comment->setFont(PLFont::make(PLFontFamily::Sans, 12, QFont::Normal));
    m_comment->setPlaceholderText(kPlaceholder);
    // Neither the editor nor its viewport may fill its background, or a square patch would cover
    // the rounded well that CommentBox paints. The transparent Base colour set in restyle()
    // belongs to the same arrangement.
    m_comment->viewport()->setAutoFillBackground(false);
    m_comment->setAutoFillBackground(false);
    // Otherwise Tab would insert a tab character, and the keyboard could not move on from the
    // comment to the buttons.
    m_comment->setTabChangesFocus(true);
    boxLayout->addWidget(m_comment);
    // Every edit can change whether there is something to send, so the send button is re-evaluated
    // on each one.
    connect(m_comment, &QPlainTextEdit::textChanged, this, &FeedbackPromptView::refresh);
    stack->addWidget(m_commentBox);

    // Actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(kRowSpacing);
    actions->addStretch();
    m_later = new FeedbackActionButton(FeedbackActionButton::Secondary, kLater, this);
    m_send = new FeedbackActionButton(FeedbackActionButton::Primary, kSendTitle, this);
    connect(m_later, &QAbstractButton::clicked, this, &FeedbackPromptView::dismissPrompt);
    connect(m_send, &QAbstractButton::clicked, this, &FeedbackPromptView::send);
    actions->addWidget(m_later);
    actions->addWidget(m_send);
    actions->addStretch();
    stack->addLayout(actions);

    // Build line.
    m_footer = new QLabel(buildLine(), this);
    m_footer->setFont(PLFont::make(PLFontFamily::Mono, 10, QFont::Normal));
    // Lets the user select the build line with the mouse, to copy it.
    m_footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_footer, 0, Qt::AlignHCenter);

    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &FeedbackPromptView::restyle);
    // Both calls use the widgets made above, so they come after them. The stateChanged emitted
    // here fires before a caller can connect; the initial state has to be read through the
    // getters.
    restyle();
    refresh();
    // Exactly kWidth wide; as high as the wrapped subtitle needs at that width.
    setFixedSize(kWidth, stack->totalHeightForWidth(kWidth));
}

FeedbackPromptView *FeedbackPromptView::create(const TelemetryService &telemetry, AppSettings &settings, QWidget *parent)
{
    // Copies: a send outlives a sheet closed while it was under way.
    const TelemetryService client = telemetry;
    // The settings are not copied, only pointed to. They must outlive the sheet and also any send
    // still under way, since the mail fallback uses them after the sheet may be gone.
    AppSettings *counters = &settings;
    return new FeedbackPromptView(
        [client](std::optional<FeedbackSentiment> sentiment, const QString &comment) {
            return client.submitFeedback(sentiment, comment);
        },
        [counters](std::optional<FeedbackSentiment> sentiment, const QString &comment) {
            FeedbackMail::composeFeedbackMail(*counters, sentiment ? FeedbackSentiments::title(*sentiment) : QString(),
                                              comment);
        },
        parent);
}

QString FeedbackPromptView::comment() const
{
    return m_comment->toPlainText();
}

bool FeedbackPromptView::canSend(std::optional<FeedbackSentiment> sentiment, const QString &comment)
{
    // A rating suffices with an empty comment. Without one, a comment of two blanks and a line
    // break trims to nothing and gives false. Trimming serves this test only; the text is sent
    // untrimmed.
    return sentiment.has_value() || !comment.trimmed().isEmpty();
}

void FeedbackPromptView::toggleSentiment(FeedbackSentiment sentiment)
{
    // An empty optional equals no rating, so the first press always takes the else branch.
    // Pressing Up twice goes from none to Up and back to none.
    if (m_sentiment == sentiment)
        m_sentiment.reset();
    else
        m_sentiment = sentiment;
    refresh();
}

void FeedbackPromptView::send()
{
    // The Return key gets here without passing through the send button, so its disabled state is
    // no protection; this check refuses an empty or a second send.
    if (!canSend() || m_sending)
        return;
    // Set before submitting, so that another Return during the request is refused above.
    setSending(true);
    // Copies for the continuation: it must not read members of a sheet that may be gone, and the
    // mail has to carry what was submitted even if the user edits the comment meanwhile.
    const std::optional<FeedbackSentiment> sentiment = m_sentiment;
    const QString text = comment();
    const MailFallback fallback = m_fallback;
    QPointer<FeedbackPromptView> self(this);
    // The continuation lives on the application, not on the sheet: closing
    // the sheet meanwhile must still open the mail when the send fails.
    m_submit(sentiment, text).then(QCoreApplication::instance(), [self, fallback, sentiment, text](bool delivered) {
        // The fallback may be an empty function, in which case a failed send opens no mail.
        if (!delivered && fallback)
            fallback(sentiment, text);
        // The QPointer is null once the sheet is destroyed; the mail above does not depend on it.
        if (self) {
            self->setSending(false);
            self->dismissPrompt();
        }
    });
}

void FeedbackPromptView::dismissPrompt()
{
    // A finished send closes the sheet through here too, so the dialog's result is Rejected even
    // after a delivery and says nothing about whether feedback was sent.
    reject();
}

FeedbackSentimentButton *FeedbackPromptView::sentimentButton(FeedbackSentiment sentiment) const
{
    for (FeedbackSentimentButton *button : m_sentiments) {
        if (button->sentiment() == sentiment)
            return button;
    }
    // Reached only for a value without a button; the constructor makes one each for Up, Neutral
    // and Down.
    return nullptr;
}

QString FeedbackPromptView::footerText() const
{
    return m_footer->text();
}

QString FeedbackPromptView::buildLine()
{
    return BuildInfo::appVersion() + QStringLiteral(" (") + BuildInfo::appBuild() + QStringLiteral(") \u2014 ")
        + BuildInfo::buildTag();
}

void FeedbackPromptView::keyPressEvent(QKeyEvent *event)
{
    // Return is the default action; inside the comment it stays a line break
    // (the editor takes it before it gets here).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        send();
        // Accepted even when send() declined, so Return with nothing to send ends here and does
        // not reach QDialog's own default-button handling.
        event->accept();
        return;
    }
    // The base class must see the remaining keys: it is what closes the sheet on Escape.
    QDialog::keyPressEvent(event);
}

void FeedbackPromptView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
}

void FeedbackPromptView::setSending(bool sending)
{
    m_sending = sending;
    refresh();
}

void FeedbackPromptView::refresh()
{
    // Compares the optional with each button's rating, so at most one button is chosen, and none
    // while there is no rating.
    for (FeedbackSentimentButton *button : m_sentiments)
        button->setChosen(m_sentiment == button->sentiment());
    m_send->setText(m_sending ? kSendingTitle : kSendTitle);
    m_send->setEnabled(canSend() && !m_sending);
    // The two titles differ in width, so the layout has to ask for the size hint again.
    m_send->updateGeometry();
    // Emitted on every refresh, including each edit of the comment, whether or not a value differs
    // from before. Listeners should read the state rather than count the signals.
    Q_EMIT stateChanged();
}

void FeedbackPromptView::restyle()
{
    setTextColor(m_title, PLColor::ink1());
    setTextColor(m_subtitle, PLColor::ink3Text());
    setTextColor(m_footer, PLColor::ink4Text());
    // The editor needs more than setTextColor() offers: a placeholder colour of its own and a
    // transparent base.
    QPalette palette = m_comment->palette();
    palette.setColor(QPalette::Text, PLColor::ink1());
    palette.setColor(QPalette::PlaceholderText, PLColor::ink4Text());
    palette.setColor(QPalette::Base, Qt::transparent);
    m_comment->setPalette(palette);
    // The sheet's background is looked up in paintEvent(), so a repaint is all it needs.
    update();
}
