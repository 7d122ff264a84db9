#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "state/LiveTranscriptSegment.h"
#include "state/RecordingState.h"

class AppState;
class AudioWaveformView;
class MenuLabel;
class PLFilledButton;
class PLFooterIconButton;
class QMenu;
class QMessageBox;

// The bar at the foot of the meeting page while its meeting is being
// recorded: the REC badge with its pulsing dot and the elapsed time, "End &
// process", the level bars of both sources, the last thing said as a
// caption, the "Speakers" and "More" buttons and the transcript toggle.
// Everything it shows comes from the application state and a clock that
// redraws it once a second.
//
// "Discard recording" in the More menu asks first; confirmed, the recording
// stops and the meeting and its audio are deleted without being processed.
class RecordingFooterBar : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr const char *kEndAndProcess = "End & process";
    static constexpr const char *kDiscard = "Discard recording";
    static constexpr const char *kLatency = "~1.2s";
    static constexpr int kTickMs = 1000;

    explicit RecordingFooterBar(AppState &state, QWidget *parent = nullptr);

    // The detail screen's transcript toggle; it owns the value.
    bool isTranscriptVisible() const { return m_transcriptVisible; }
    void setTranscriptVisible(bool visible);

    // The time the bar reads (the system clock unless a test sets one).
    void setClock(Clock clock);
    QDateTime tick() const { return m_tick; }

    // "m:ss" from the start of the recording until `now` (minutes not
    // wrapped); "0:00" in every other state.
    static QString elapsedText(const RecordingState &state, const QDateTime &now);
    // The last live segment's text without white space around it, final or
    // not; none when there is no segment or that text is blank.
    static std::optional<QString> liveCaption(const QList<LiveTranscriptSegment> &live);
    // "Auto-saved · 3:41 PM" for the last tick.
    static QString autoSavedText(const QDateTime &tick);

    QString elapsed() const;
    // The caption as shown (with its quotation marks), empty when none.
    QString caption() const;
    PLFilledButton *stopButton() const { return m_stop; }
    PLFooterIconButton *speakersButton() const { return m_speakers; }
    PLFooterIconButton *moreButton() const { return m_more; }
    PLFooterIconButton *transcriptToggle() const { return m_toggle; }
    AudioWaveformView *levels() const { return m_levels; }
    // The live transcript's delay, "~1.2s"; hidden while live transcription is unavailable.
    MenuLabel *latencyLabel() const { return m_latency; }
    QMenu *moreMenu() const { return m_menu; }
    QAction *autoSavedAction() const { return m_autoSaved; }
    QAction *discardAction() const { return m_discard; }
    // The discard question while it is open.
    QMessageBox *discardConfirmation() const;

Q_SIGNALS:
    // The user flipped the toggle; `visible` is the new value.
    void transcriptVisibleChanged(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onTick();
    void refreshClock();
    void refreshCaption();
    void refreshLatency();
    void refreshLevels();
    void refreshToggle();
    void placeLevels();
    void askToDiscard();

    AppState &m_state;
    Clock m_clock;
    QDateTime m_tick;
    QTimer m_timer;
    bool m_transcriptVisible = true;

    MenuLabel *m_elapsed = nullptr;
    PLFilledButton *m_stop = nullptr;
    QWidget *m_levelsFrame = nullptr;
    AudioWaveformView *m_levels = nullptr;
    MenuLabel *m_caption = nullptr;
    MenuLabel *m_latency = nullptr;
    PLFooterIconButton *m_speakers = nullptr;
    PLFooterIconButton *m_more = nullptr;
    PLFooterIconButton *m_toggle = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_autoSaved = nullptr;
    QAction *m_discard = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
