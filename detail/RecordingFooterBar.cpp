/*
 * Builds the bar shown during a recording and keeps it in step with AppState: its signals lead to
 * refresh methods that read the current state again. A timer that runs only while the bar is shown
 * drives onTick, which stores the tick and refreshes the clock texts. The elapsed time is computed
 * from the recording's start rather than counted, so time spent hidden is not lost. Stop and a
 * confirmed discard go back to AppState, while the transcript toggle keeps its own value and emits
 * a signal. The level bars lie outside the layout and follow a placeholder frame inside it.
 */
#include "design/PLAccessible.h"
#include "detail/RecordingFooterBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <cmath>

#include "design/AudioWaveformView.h"
#include "design/DoublePressGuard.h"
#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLColor.h"
#include "design/PLFilledButton.h"
#include "design/PLFont.h"
#include "design/PLFooterIconButton.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextLabel.h"
#include "detail/RecordingPulseDot.h"
#include "state/AppState.h"

namespace {

constexpr int kRecFooterInsetH = 20;
constexpr int kRecFooterInsetV = 10;
constexpr int kRecFooterSpacing = 12;
constexpr qreal kRecFooterBackgroundOpacity = 0.7;
constexpr qreal kRecFooterHairline = 0.5;
constexpr int kRecFooterButtonSide = 28;
constexpr qreal kRecFooterButtonSymbol = 12;
constexpr QSize kRecFooterLevelsFrame{64, 16};

// The REC badge: a capsule tinted with the recording colour.
class RecordingBadge : public QWidget
{
public:
    explicit RecordingBadge(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Half the height as the radius makes both ends full half circles.
        const qreal radius = box.height() / 2;
        PLShape::fillWithBorder(painter, box, radius, PLColor::withOpacity(PLColor::rec(), 0.12),
                                PLColor::withOpacity(PLColor::rec(), 0.4), 0.5);
    }
};

// A vertical divider 18 pt high with 2 pt on either side.
class FooterDivider : public QWidget
{
public:
    explicit FooterDivider(QWidget *parent) : QWidget(parent) { setFixedSize(5, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(2, 0, 1, height()), PLColor::line2());
    }
};

QFont footerCaptionFont()
{
    QFont font = PLFont::make(PLFontFamily::Serif, 13, QFont::Normal);
    font.setItalic(true);
    return font;
}

} // namespace

RecordingFooterBar::RecordingFooterBar(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("recordingFooterBar"));
    // Needed before the menu is built, since the auto-saved entry takes its first text from this
    // value.
    m_tick = m_clock();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRecFooterInsetH, kRecFooterInsetV, kRecFooterInsetH, kRecFooterInsetV);
    row->setSpacing(kRecFooterSpacing);

    auto *badge = new RecordingBadge(this);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 4, 10, 4);
    badgeRow->setSpacing(6);
    auto *dot = new RecordingPulseDot(badge);
    // The dot's box has room for its halo; it overlaps the badge's padding.
    const int haloRoom = (dot->width() - int(RecordingPulseDot::kHalo)) / 2;
    // Replaces the margins set above, now that the dot's size is known. If its box is 4 wider than
    // kHalo, haloRoom is 2 and the margins become 6, 2, 10, 2; the right one stays, as the dot is
    // at the left end.
    badgeRow->setContentsMargins(8 - haloRoom, 4 - haloRoom, 10, 4 - haloRoom);
    badgeRow->addWidget(dot, 0, Qt::AlignVCenter);
    auto *rec = new PLTextLabel(tr("REC"), PLTextStyle::badge, PLColorToken::recText, badge);
    rec->setUppercase(true);
    badgeRow->addWidget(rec, 0, Qt::AlignVCenter);
    m_elapsed = new MenuLabel(QStringLiteral("0:00"), MenuFont::mono(11, QFont::DemiBold), PLColorToken::ink1, badge);
    m_elapsed->setContentsMargins(2, 0, 0, 0);
    m_elapsed->setAccessibleName(tr("Recording time"));
    PLAccessible::setRole(m_elapsed, QAccessible::StaticText);
    badgeRow->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(badge);

    m_stop = new PLFilledButton(PLFilledButton::Stop, QString::fromUtf8(kEndAndProcess), this);
    m_stop->setAccessibleName(QString::fromUtf8(kEndAndProcess));
    m_stop->setLeadingGlyph({8, 8}, 7, [](QPainter &painter, const QRectF &box, const QColor &) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(PLShape::continuousRoundedRect(box, 1));
    });
    // The second click of a double-click that started the recording from the
    // tray panel or the tray menu can land here: both close on the first.
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (!DoublePressGuard::sharedBy(m_state).repeated())
            m_state.stopRecording();
    });
    row->addWidget(m_stop);
    row->addWidget(new FooterDivider(this));

    const int micBox = int(std::ceil(PLSymbol::boxSide(kRecFooterButtonSymbol)));
    auto *mic = new MenuSymbol(QStringLiteral("mic.fill"), kRecFooterButtonSymbol, PLColorToken::rec, QSize(micBox, micBox), this);
    auto *micRow = new QHBoxLayout;
    micRow->setSpacing(8);
    micRow->addWidget(mic);
    // The frame holds the meter's place; the bars are wider and taller than
    // it and are drawn centred on it, unclipped (see placeLevels).
    m_levelsFrame = new QWidget(this);
    m_levelsFrame->setFixedSize(kRecFooterLevelsFrame);
    // The layout moves the frame without the bar getting an event of its own for it, so the filter
    // watches the frame and lets the level bars follow.
    m_levelsFrame->installEventFilter(this);
    micRow->addWidget(m_levelsFrame);
    row->addLayout(micRow);
    // A child of the bar, not of the frame: Qt clips a child widget to its parent, which would cut
    // the bars to 64 by 16.
    m_levels = new AudioWaveformView({2, 2, 2, 22}, PLColorToken::info, PLColorToken::spk4, this);
    // The bars reach beyond their frame, so mouse events pass through to whatever lies beneath
    // them.
    m_levels->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levels->setAccessibleName(tr("Input levels"));

    m_caption = new MenuLabel(QString(), footerCaptionFont(), PLColorToken::ink3Text, this);
    m_caption->setElided(true);
    // Ignored keeps the caption's length out of the bar's width: with the stretch below it takes
    // the space that is left and shortens its text. Otherwise a long sentence could push the bar
    // wider.
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_caption, 1);
    m_latency = new MenuLabel(QString::fromUtf8(kLatency), MenuFont::mono(11), PLColorToken::ink4Text, this);
    row->addWidget(m_latency);
    row->addWidget(new FooterDivider(this));

    m_speakers = new PLFooterIconButton(QStringLiteral("person.2"), kRecFooterButtonSymbol, kRecFooterButtonSide, this);
    m_speakers->setToolTip(tr("Speakers"));
    m_speakers->setAccessibleName(tr("Speakers"));
    row->addWidget(m_speakers);

    m_more = new PLFooterIconButton(QStringLiteral("ellipsis"), kRecFooterButtonSymbol, kRecFooterButtonSide, this);
    m_more->setToolTip(tr("More"));
    m_more->setAccessibleName(tr("More"));
    m_menu = new QMenu(this);
    m_autoSaved = m_menu->addAction(autoSavedText(m_tick));
    // Disabled because it is a status line, not a command.
    m_autoSaved->setEnabled(false);
    m_menu->addSeparator();
    m_discard = m_menu->addAction(QString::fromUtf8(kDiscard), this, &RecordingFooterBar::askToDiscard);
    connect(m_more, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(m_more->mapToGlobal(QPoint(m_more->width() - m_menu->sizeHint().width(), -m_menu->sizeHint().height() - 4))); });
    row->addWidget(m_more);

    m_toggle = new PLFooterIconButton(QStringLiteral("sidebar.right"), kRecFooterButtonSymbol, kRecFooterButtonSide, this);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        setTranscriptVisible(!m_transcriptVisible);
        // Only a click emits the signal. setTranscriptVisible stays silent, so an owner can set
        // the value in response without starting a loop.
        Q_EMIT transcriptVisibleChanged(m_transcriptVisible);
    });
    row->addWidget(m_toggle);
    refreshToggle();

    m_timer.setInterval(kTickMs);
    // Qt's default coarse timer may be off by about 5 percent, enough for a display of seconds to
    // skip or linger visibly.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RecordingFooterBar::onTick);
    connect(&m_state, &AppState::recordingStateChanged, this, &RecordingFooterBar::refreshClock);
    connect(&m_state, &AppState::liveTranscriptChanged, this, &RecordingFooterBar::refreshCaption);
    connect(&m_state, &AppState::liveTranscriptionStatusChanged, this, &RecordingFooterBar::refreshLatency);
    connect(&m_state, &AppState::micAudioLevelsChanged, this, &RecordingFooterBar::refreshLevels);
    connect(&m_state, &AppState::systemAudioLevelsChanged, this, &RecordingFooterBar::refreshLevels);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // The signals report only later changes, so the present state is read once here. This has to
    // follow the creation of all the widgets these methods write to.
    refreshClock();
    refreshCaption();
    refreshLatency();
    refreshLevels();
}

void RecordingFooterBar::refreshLatency()
{
    // The delay is the live transcript's; without one there is none to state.
    m_latency->setVisible(!m_state.liveTranscriptionProblem());
}

void RecordingFooterBar::setTranscriptVisible(bool visible)
{
    m_transcriptVisible = visible;
    refreshToggle();
}

void RecordingFooterBar::refreshToggle()
{
    m_toggle->setActive(m_transcriptVisible);
    const QString help = m_transcriptVisible ? tr("Hide transcript") : tr("Show transcript");
    m_toggle->setToolTip(help);
    m_toggle->setAccessibleName(help);
}

void RecordingFooterBar::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Goes through onTick rather than refreshClock, so that the stored tick also comes from the
    // new clock.
    onTick();
}

QString RecordingFooterBar::elapsedText(const RecordingState &state, const QDateTime &now)
{
    if (state.kind != RecordingState::Kind::recording || !state.startedAt.isValid())
        return QStringLiteral("0:00");
    // Whole seconds, rounded down, and never negative if the clock reads earlier than the start:
    // 75,600 ms gives 75 and "1:15", and 3,605 s gives "60:05".
    const qint64 seconds = std::max<qint64>(0, state.startedAt.msecsTo(now) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> RecordingFooterBar::liveCaption(const QList<LiveTranscriptSegment> &live)
{
    if (live.isEmpty())
        return std::nullopt;
    // Only the last segment counts: if it is blank the caption goes empty rather than falling back
    // to an earlier one.
    const QString text = live.constLast().text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString RecordingFooterBar::autoSavedText(const QDateTime &tick)
{
    // The English locale is fixed so that the system's language does not change the AM or PM text.
    return tr("Auto-saved · %1").arg(QLocale(QLocale::English).toString(tick.toLocalTime().time(), u"h:mm AP"));
}

QMessageBox *RecordingFooterBar::discardConfirmation() const
{
    return m_confirmation;
}

QString RecordingFooterBar::elapsed() const
{
    return m_elapsed->text();
}

QString RecordingFooterBar::caption() const
{
    return m_caption->text();
}

void RecordingFooterBar::onTick()
{
    m_tick = m_clock();
    refreshClock();
}

void RecordingFooterBar::refreshClock()
{
    // Reads the clock afresh because a change of recording state also leads here between ticks.
    // The auto-saved text below uses the stored tick and so moves only with onTick.
    m_elapsed->setText(elapsedText(m_state.recordingState(), m_clock()));
    // The accessible name stays "Recording time"; the changing time is given to screen readers as
    // the value.
    PLAccessible::setValueText(m_elapsed, m_elapsed->text());
    m_autoSaved->setText(autoSavedText(m_tick));
}

void RecordingFooterBar::refreshCaption()
{
    const std::optional<QString> caption = liveCaption(m_state.liveTranscript());
    m_caption->setText(caption ? QStringLiteral("\u201C%1\u201D").arg(*caption) : QString());
}

void RecordingFooterBar::refreshLevels()
{
    m_levels->setLevels(m_state.micAudioLevels(), m_state.systemAudioLevels());
    placeLevels();
}

void RecordingFooterBar::placeLevels()
{
    const QSize natural = m_levels->sizeHint();
    const QPoint centre = m_levelsFrame->geometry().center();
    // Shifts the bars so that both centres meet. Bars of 80 by 24 over the 64 by 16 frame at (300,
    // 10) land at (292, 6), reaching 8 past it at the sides and 4 above and below.
    m_levels->setGeometry(QRect(QPoint(0, 0), natural).translated(centre - QRect(QPoint(0, 0), natural).center()));
    // Keeps the overhanging part above the neighbouring widgets.
    m_levels->raise();
}

void RecordingFooterBar::askToDiscard()
{
    // A QPointer turns null once the box has deleted itself, so this blocks a second question only
    // while the first one exists.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Discard recording"));
    box->setText(tr("Discard this recording?"));
    box->setInformativeText(
        tr("The recording stops, and the meeting and its audio are deleted without being processed. This can't be undone."));
    QPushButton *discard = box->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QDialog::finished, this, [this, box, discard] {
        // The button is compared because the result code of a message box with custom buttons does
        // not identify the choice. Anything other than Discard leaves the recording running.
        if (box->clickedButton() == discard)
            m_state.discardRecording();
    });
    m_confirmation = box;
    // open returns at once, so the answer is handled in the finished connection above and the bar
    // goes on updating meanwhile.
    box->open();
}

void RecordingFooterBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Brings the clock texts up to date immediately; the timer's first timeout comes only a second
    // later.
    onTick();
    m_timer.start();
}

void RecordingFooterBar::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

bool RecordingFooterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_levelsFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeLevels();
    // The event is only observed, not consumed, so the frame still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

void RecordingFooterBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
    // The translucent tint needs the opaque fill beneath it: the result is 70 percent sunken
    // colour over the window colour, whatever lies behind the bar.
    painter.fillRect(rect(), PLColor::withOpacity(PLColor::bgSunken(), kRecFooterBackgroundOpacity));
    painter.fillRect(QRectF(0, 0, width(), kRecFooterHairline), PLColor::line1());
}
