/*
 * Lays out the panel of a running recording and keeps it in step with the application state. A
 * one-second timer drives advance(), which stores the current time and refreshes the elapsed text
 * and the source tiles. Signals from the state refresh the level bars, title, tiles and elapsed
 * text between ticks. The button and Ctrl+R share one path to stopping the recording.
 */
#include "design/PLAccessible.h"
#include "menubar/RecordingView.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "design/AudioWaveformView.h"
#include "design/DoublePressGuard.h"
#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "menubar/DurationText.h"
#include "menubar/PulseDot.h"
#include "menubar/SourceTile.h"
#include "menubar/StopButton.h"
#include "state/AppState.h"

// The environment is moved into its member first, and the first tick is read from that member, so
// m_environment must stay declared before m_tick. The labels and tiles start with empty texts,
// which the calls at the end of the constructor fill in.
RecordingView::RecordingView(AppState &state, PopoverEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(std::move(environment))
    , m_tick(m_environment.now())
    , m_clock(new QTimer(this))
    , m_elapsed(new MenuLabel(QString(), MenuFont::mono(13, QFont::DemiBold), PLColorToken::ink1, this))
    , m_title(new MenuLabel(QString(), MenuFont::system(13, QFont::Medium), PLColorToken::ink1, this))
    , m_levels(new AudioWaveformView({2, 2, 2, 22}, PLColorToken::info, PLColorToken::spk4, this))
    , m_micTile(new SourceTile(QStringLiteral("mic.fill"), QStringLiteral("MICROPHONE"), QString(), true, this))
    , m_systemTile(
          new SourceTile(QStringLiteral("speaker.wave.2.fill"), QStringLiteral("SYSTEM AUDIO"), QString(), true, this))
    , m_stop(new StopButton(this))
{
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The dot needs this view as its parent: its halo becomes a child of the view, outside the
    // layouts, and can spill over without shifting the header.
    header->addWidget(new PulseDot(PLColorToken::rec, 8, this), 0, Qt::AlignVCenter);
    header->addWidget(new MenuLabel(QStringLiteral("RECORDING"), MenuFont::system(13, QFont::DemiBold, 0.5),
                                    PLColorToken::recText, this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    m_elapsed->setAccessibleName(tr("Elapsed time"));
    PLAccessible::setRole(m_elapsed, QAccessible::StaticText);

    m_title->setElided(true);
    // The bars are centred on an 18 pt frame 2 pt below what comes before;
    // at full height they reach 2 pt past it on both sides without moving
    // anything, so the 22 pt view starts at the frame's top minus 2 and
    // the tiles' own 4 pt top inset loses the 2 pt it overlaps.
    m_levels->setFixedHeight(22);
    m_levels->setAccessibleName(tr("Input levels"));
    auto *levels = new QVBoxLayout;
    levels->setContentsMargins(0, 0, 0, 0);
    levels->addWidget(m_levels, 0, Qt::AlignLeft);

    auto *tiles = new QHBoxLayout;
    tiles->setContentsMargins(0, 2, 0, 0);
    tiles->setSpacing(8);
    tiles->addWidget(m_micTile, 1);
    tiles->addWidget(m_systemTile, 1);

    auto *info = new QVBoxLayout;
    info->setContentsMargins(16, 14, 16, 12);
    // With this spacing the level view covers 8 to 30 pt below the line before it and its 18 pt
    // frame covers 10 to 28. The tiles start at 30 + 8 + 2 = 40, which is 12 pt below the frame:
    // the spacing plus the full 4 pt inset.
    info->setSpacing(8);
    info->addLayout(header);
    info->addWidget(m_title);
    info->addLayout(levels);
    info->addLayout(tiles);

    auto *stop = new QVBoxLayout;
    stop->setContentsMargins(12, 0, 12, 12);
    stop->addWidget(m_stop);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(info);
    page->addLayout(stop);

    // A stop's second press, or the next repeat of a held Ctrl+R, would
    // otherwise land on the idle panel's "Start recording" shown in its place.
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (!DoublePressGuard::sharedBy(m_state).repeated())
            m_state.stopRecording();
    });
    // The key that started the recording in the panel stops it there too;
    // held down, it stops once.
    auto *stopKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    stopKey->setAutoRepeat(false);
    // Going through click() sends the key through the same repeat guard as the mouse, and a
    // disabled button ignores both.
    connect(stopKey, &QShortcut::activated, m_stop, &QAbstractButton::click);
    // Either signal passes both sources' levels, so the view gets a complete pair each time.
    const auto showLevels = [this] { m_levels->setLevels(m_state.micAudioLevels(), m_state.systemAudioLevels()); };
    connect(&m_state, &AppState::micAudioLevelsChanged, this, showLevels);
    connect(&m_state, &AppState::systemAudioLevelsChanged, this, showLevels);
    connect(&m_state, &AppState::meetingsChanged, this, &RecordingView::refreshTitle);
    connect(&m_state, &AppState::activeMeetingIdChanged, this, &RecordingView::refreshTitle);
    // A system audio error updates the tiles at once instead of at the next tick.
    connect(&m_state, &AppState::lastSystemAudioErrorChanged, this, &RecordingView::refreshSources);
    connect(&m_state, &AppState::recordingStateChanged, this, &RecordingView::showElapsed);
    connect(m_clock, &QTimer::timeout, this, &RecordingView::advance);
    m_clock->start(kTickMs);

    // The signals report later changes, so the values already in the state have to be read once
    // here.
    showLevels();
    showElapsed();
    refreshTitle();
    refreshSources();
}

QString RecordingView::elapsedText() const
{
    // Uses the stored tick, not the current time, so the text agrees with tick(). A state change
    // between two ticks is therefore shown with the time of the last one.
    return DurationText::elapsed(m_state.recordingState(), m_tick);
}

void RecordingView::showElapsed()
{
    m_elapsed->setText(elapsedText());
    // The accessible name stays "Elapsed time"; the changing time is passed on as the value.
    PLAccessible::setValueText(m_elapsed, m_elapsed->text());
}

QString RecordingView::meetingTitle() const
{
    return m_title->text();
}

bool RecordingView::isTitleShown() const
{
    // isVisible() would also be false while the panel itself is closed; isHidden() tells about the
    // title line alone.
    return !m_title->isHidden();
}

void RecordingView::advance()
{
    // The tick must be stored before showElapsed(), which computes its text from it.
    m_tick = m_environment.now();
    showElapsed();
    refreshSources();
}

void RecordingView::refreshTitle()
{
    const std::optional<QUuid> id = m_state.activeMeetingId();
    // The line is hidden both when no meeting is active and when the active id matches no meeting.
    // A meeting with an empty title still keeps its line.
    const std::optional<Meeting> meeting = id ? m_state.meeting(*id) : std::nullopt;
    m_title->setText(meeting ? meeting->title : QString());
    m_title->setVisible(meeting.has_value());
}

void RecordingView::refreshSources()
{
    // Read once, so both tiles come from the same Status. Icon and caption are fixed when the
    // tiles are built, so just the detail, the flag and the accessible name are passed on.
    const RecordingSources::Status status = m_environment.sources();
    const std::pair<SourceTile *, RecordingSources::Tile> tiles[] = {
        {m_micTile, RecordingSources::microphoneTile(status.microphone)},
        {m_systemTile, RecordingSources::systemAudioTile(status.systemAudio)},
    };
    for (const auto &[widget, tile] : tiles) {
        widget->setSub(tile.sub);
        widget->setOk(tile.ok);
        widget->setAccessibleName(tile.accessibleName);
    }
}
