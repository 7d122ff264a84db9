#include "app/TrayPopover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/RecordControl.h"
#include "app/RecordingStatusText.h"
#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLSecondaryButton.h"
#include "app/design/PLShape.h"
#include "app/design/PLTextLabel.h"
#include "menubar/CalendarPromptView.h"
#include "state/AppState.h"

TrayPopover::TrayPopover(AppState &state, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_state(state)
{
    setObjectName(QStringLiteral("trayPopover"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(12);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->addWidget(new PLTextLabel(QStringLiteral("Brevicanto"), PLTextStyle::sectionHeading, PLColorToken::ink1, this));
    outer->addLayout(header);

    m_calendarHolder = new QWidget(this);
    auto *holder = new QVBoxLayout(m_calendarHolder);
    holder->setContentsMargins(kCardMargin, 0, kCardMargin, 8);
    m_calendarPrompt = new CalendarPromptView(m_calendarHolder);
    m_calendarPrompt->bindAutoRecord(m_state.settings());
    holder->addWidget(m_calendarPrompt);
    outer->addWidget(m_calendarHolder);
    connect(m_calendarPrompt, &CalendarPromptView::recordRequested, this, [this] {
        const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt();
        if (!prompt)
            return;
        m_state.startRecording(*prompt);
        hide();
        Q_EMIT openMainWindowRequested();
    });
    connect(m_calendarPrompt, &CalendarPromptView::dismissRequested, this, [this] {
        if (const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt())
            m_state.dismissCalendarPrompt(prompt->id);
    });
    connect(&m_state, &AppState::pendingPromptChanged, this, &TrayPopover::refreshCalendarPrompt);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    outer->addLayout(layout);
    m_status = new PLTextLabel(QString(), PLTextStyle::uiSmall, PLColorToken::ink3, this);
    layout->addWidget(m_status);

    auto *record = new RecordControl(m_state, this);
    layout->addWidget(record);
    auto *open = new PLSecondaryButton(tr("Open Brevicanto"), this);
    connect(open, &QAbstractButton::clicked, this, [this] {
        hide();
        Q_EMIT openMainWindowRequested();
    });
    layout->addWidget(open);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *settings = new PLSecondaryButton(tr("Settings\u2026"), this);
    connect(settings, &QAbstractButton::clicked, this, [this] {
        hide();
        Q_EMIT openSettingsRequested();
    });
    auto *quit = new PLSecondaryButton(tr("Quit"), this);
    connect(quit, &QAbstractButton::clicked, this, [this] {
        hide();
        Q_EMIT quitRequested();
    });
    row->addWidget(settings, 1);
    row->addWidget(quit, 1);
    layout->addLayout(row);

    connect(&m_state, &AppState::recordingStateChanged, this, &TrayPopover::refresh);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
    refreshCalendarPrompt();
}

QString TrayPopover::statusText() const
{
    return m_status->text();
}

void TrayPopover::refresh()
{
    const QString status = RecordingStatusText::describe(m_state.recordingState());
    m_status->setText(status.isEmpty() ? tr("Not recording") : status);
}

// The minutes to the start are worked out again each time the panel shows.
void TrayPopover::refreshCalendarPrompt()
{
    const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt();
    if (prompt)
        m_calendarPrompt->setContent(CalendarPromptView::contentFor(*prompt, QDateTime::currentDateTimeUtc()));
    m_calendarHolder->setVisible(prompt.has_value());
    if (isVisible())
        adjustSize();
}

void TrayPopover::showEvent(QShowEvent *event)
{
    refreshCalendarPrompt();
    QWidget::showEvent(event);
}

void TrayPopover::popUp(const QRect &anchor)
{
    adjustSize();
    const QPoint near = anchor.isValid() ? anchor.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(near);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    // Below a tray at the top of the screen, above one at the bottom.
    const bool below = near.y() < area.center().y();
    QPoint at(near.x() - width() / 2, below ? (anchor.isValid() ? anchor.bottom() : near.y()) + 4
                                            : (anchor.isValid() ? anchor.top() : near.y()) - height() - 4);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    move(at);
    show();
    raise();
    activateWindow();
}

void TrayPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PLColor::line2(), 1));
    painter.setBrush(PLColor::bgElevated());
    painter.drawPath(PLShape::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
}
