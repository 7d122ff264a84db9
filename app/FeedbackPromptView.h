#pragma once

#include <QDialog>
#include <QFuture>
#include <QList>

#include <functional>
#include <optional>

#include "integrations/FeedbackSentiment.h"

class AppSettings;
class FeedbackActionButton;
class FeedbackSentimentButton;
class QLabel;
class QPlainTextEdit;
class TelemetryService;

// The sheet that asks how the generated notes are: three ratings, an optional
// comment, "Maybe later" and "Send feedback". Sending goes to the usage
// service; when that fails the pre-filled feedback mail opens instead. The
// sheet closes after every attempt, and after "Maybe later" or Escape.
// A new sheet is made for every presentation, so each starts empty.
class FeedbackPromptView : public QDialog
{
    Q_OBJECT

public:
    // Sends the rating and the comment as typed; true only when it arrived.
    using Submit = std::function<QFuture<bool>(std::optional<FeedbackSentiment>, const QString &)>;
    // Opens the pre-filled mail with the rating and comment.
    using MailFallback = std::function<void(std::optional<FeedbackSentiment>, const QString &)>;

    static constexpr int kWidth = 480;
    static constexpr int kPadding = 32;
    static constexpr int kSpacing = 20;
    static constexpr int kCommentHeight = 72;
    static inline const QString kSendTitle = QStringLiteral("Send feedback");
    static inline const QString kSendingTitle = QStringLiteral("Sending\u2026");

    FeedbackPromptView(Submit submit, MailFallback fallback, QWidget *parent = nullptr);
    // The application's sheet: the usage service and the feedback mail.
    static FeedbackPromptView *create(const TelemetryService &telemetry, AppSettings &settings,
                                      QWidget *parent = nullptr);

    std::optional<FeedbackSentiment> sentiment() const { return m_sentiment; }
    QString comment() const;
    bool sending() const { return m_sending; }
    bool canSend() const { return canSend(m_sentiment, comment()); }
    // A rating, or a comment that is more than blanks and line breaks.
    static bool canSend(std::optional<FeedbackSentiment> sentiment, const QString &comment);

    // Pressing the chosen rating clears it; any other chooses it.
    void toggleSentiment(FeedbackSentiment sentiment);
    void send();
    void dismissPrompt();

    // The parts, for the window that shows the sheet and for tests.
    FeedbackSentimentButton *sentimentButton(FeedbackSentiment sentiment) const;
    FeedbackActionButton *sendButton() const { return m_send; }
    FeedbackActionButton *laterButton() const { return m_later; }
    QPlainTextEdit *commentEditor() const { return m_comment; }
    QString footerText() const;
    // "<version> (<build>) — <build tag>".
    static QString buildLine();

Q_SIGNALS:
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void restyle();
    void setSending(bool sending);

    Submit m_submit;
    MailFallback m_fallback;
    std::optional<FeedbackSentiment> m_sentiment;
    bool m_sending = false;

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QList<FeedbackSentimentButton *> m_sentiments;
    QWidget *m_commentBox = nullptr;
    QPlainTextEdit *m_comment = nullptr;
    FeedbackActionButton *m_later = nullptr;
    FeedbackActionButton *m_send = nullptr;
    QLabel *m_footer = nullptr;
};
