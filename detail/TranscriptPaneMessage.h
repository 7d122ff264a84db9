#pragma once

#include <QWidget>

class MenuLabel;
class NotesLinkButton;
class TranscriptEmptyState;
class TranscriptPlaceholder;

// What the transcript pane shows in place of its lines when it has none: the
// listening state of an empty live transcript, or one line saying why there
// is nothing, with "Retry transcription" under a failed transcription.
class TranscriptPaneMessage : public QWidget
{
    Q_OBJECT

public:
    explicit TranscriptPaneMessage(QWidget *parent = nullptr);

    void showListening();
    void showPlaceholder(const QString &text, bool retry);
    void showNothing();

    bool showsListening() const;
    // The placeholder's text, empty when none shows.
    QString placeholderText() const;
    NotesLinkButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    TranscriptEmptyState *m_listening = nullptr;
    TranscriptPlaceholder *m_placeholder = nullptr;
    NotesLinkButton *m_retry = nullptr;
};
