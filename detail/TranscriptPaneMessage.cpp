/*
 * Stacks the listening state, the placeholder and the retry button in one column and shows the
 * ones that fit the pane's state. Each show method sets the visibility of all three, so they can
 * be called in any order and nothing stays over from the previous state. A press on the retry
 * button is passed on as retryRequested.
 */
#include "detail/TranscriptPaneMessage.h"

#include <QVBoxLayout>

#include "detail/NotesLinkButton.h"
#include "detail/TranscriptEmptyState.h"
#include "detail/TranscriptPlaceholder.h"
#include "detail/TranscriptRowDelegate.h"

namespace {

constexpr int kListeningAbove = 24;
constexpr int kRetrySpacing = 8;
constexpr int kRetryIndent = 16;

} // namespace

TranscriptPaneMessage::TranscriptPaneMessage(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // The same insets as the transcript's rows, so a message starts where the lines would.
    const int insetH = int(TranscriptRowDelegate::kInsetH);
    column->setContentsMargins(insetH, TranscriptRowDelegate::kInsetV, insetH, TranscriptRowDelegate::kInsetV);
    column->setSpacing(kRetrySpacing);
    m_listening = new TranscriptEmptyState(this);
    m_listening->setContentsMargins(0, kListeningAbove, 0, 0);
    column->addWidget(m_listening);
    m_placeholder = new TranscriptPlaceholder(QString(), this);
    column->addWidget(m_placeholder);
    m_retry = new NotesLinkButton(tr("Retry transcription"), this);
    auto *retryRow = new QHBoxLayout;
    retryRow->setContentsMargins(kRetryIndent, 0, 0, 0);
    retryRow->addWidget(m_retry);
    retryRow->addStretch(1);
    column->addLayout(retryRow);
    // Absorbs the remaining height, keeping the message at the top.
    column->addStretch(1);
    connect(m_retry, &QAbstractButton::clicked, this, &TranscriptPaneMessage::retryRequested);
    // Child widgets would otherwise appear together with the pane, before any state was chosen.
    showNothing();
}

void TranscriptPaneMessage::showListening()
{
    m_listening->show();
    m_placeholder->hide();
    m_retry->hide();
}

void TranscriptPaneMessage::showPlaceholder(const QString &text, bool retry)
{
    m_listening->hide();
    m_placeholder->setText(text);
    m_placeholder->show();
    m_retry->setVisible(retry);
}

void TranscriptPaneMessage::showNothing()
{
    m_listening->hide();
    m_placeholder->hide();
    m_retry->hide();
}

bool TranscriptPaneMessage::showsListening() const
{
    // True as soon as the state is chosen, even while the pane itself is hidden.
    return m_listening->isVisibleTo(this);
}

QString TranscriptPaneMessage::placeholderText() const
{
    return m_placeholder->isVisibleTo(this) ? m_placeholder->text() : QString();
}
