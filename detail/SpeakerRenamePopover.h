#pragma once

#include <QFrame>
#include <QString>
#include <QUuid>

class AppState;
class PLFilledButton;
class QLineEdit;

// The small popover under a speaker label of the transcript: a "Speaker name"
// field holding the current label and "Save". Save or Return renames the
// speaker's voice profile (and its lines in the meeting) through the
// application state, with the name trimmed; a blank name renames nothing.
// Either way, or a click outside, closes it. It deletes itself when closed.
class SpeakerRenamePopover : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kFieldWidth = 140;
    static constexpr int kSpacing = 6;
    static constexpr int kPadding = 10;

    SpeakerRenamePopover(AppState &state, const QString &profileId, const QUuid &meetingId,
                         const QString &currentLabel, QWidget *parent = nullptr);

    // Opens under `anchor` (global coordinates), the field focused with its text selected.
    void popUp(const QRect &anchor);
    QLineEdit *field() const { return m_field; }
    PLFilledButton *saveButton() const { return m_save; }
    void save();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
    QString m_profileId;
    QUuid m_meetingId;
    QLineEdit *m_field = nullptr;
    PLFilledButton *m_save = nullptr;
};
