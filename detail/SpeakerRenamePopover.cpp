/*
 * A popup window that edits one speaker's name and hands the result to AppState. The constructor
 * builds the field and the button, popUp places and shows the window, and Return and the button
 * both lead to save. Closing destroys the object, so a caller must not use its pointer afterwards.
 * AppState is held by reference and has to outlive the popover.
 */
#include "detail/SpeakerRenamePopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/PLFilledButton.h"
#include "design/PLShape.h"
#include "detail/BatchSegmentRow.h"
#include "state/AppState.h"

namespace {

constexpr qreal kPopoverRadius = 8;
constexpr qreal kPopoverBorder = 0.5;

} // namespace

SpeakerRenamePopover::SpeakerRenamePopover(AppState &state, const QString &profileId, const QUuid &meetingId,
                                           const QString &currentLabel, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_state(state)
    , m_profileId(profileId)
    , m_meetingId(meetingId)
{
    setObjectName(QStringLiteral("speakerRenamePopover"));
    // A window of its own: a screen reader names it when it opens.
    setWindowTitle(tr("Rename speaker"));
    setAccessibleName(tr("Rename speaker"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets the corners outside the rounded shape drawn in paintEvent show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSpacing);
    m_field = new QLineEdit(currentLabel, this);
    m_field->setPlaceholderText(tr("Speaker name"));
    m_field->setAccessibleName(tr("Speaker name"));
    m_field->setFixedWidth(kFieldWidth);
    m_field->setFont(MenuFont::system(12));
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    m_save = new PLFilledButton(PLFilledButton::Record, tr("Save"), this);
    m_save->setAccessibleName(tr("Save"));
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    connect(m_field, &QLineEdit::returnPressed, this, &SpeakerRenamePopover::save);
    connect(m_save, &QAbstractButton::clicked, this, &SpeakerRenamePopover::save);
}

void SpeakerRenamePopover::popUp(const QRect &anchor)
{
    // The placement below needs the final width and height, which the layout has not yet applied
    // before the first show.
    adjustSize();
    // Moving left by the padding lines the field up with the anchor's left edge.
    QPoint at(anchor.left() - kPadding, anchor.bottom() + 4);
    // screenAt gives null when no screen holds the point; the position then stays as computed.
    if (const QScreen *screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        // On an area from 0 to 1919, a popover 220 wide wanted at 1800 moves to 1699. The inner
        // max matters when the popover is wider than the screen: std::clamp is undefined if its
        // upper bound lies under the lower one.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // Without room below, the popover flips above the anchor.
        if (at.y() + height() > area.bottom())
            at.setY(anchor.top() - height() - 4);
    }
    move(at);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
    m_field->selectAll();
}

void SpeakerRenamePopover::save()
{
    // An empty profile id skips the rename just as a missing name does; the window closes all the
    // same.
    if (const std::optional<QString> name = BatchSegmentRow::renamedName(m_field->text()); name && !m_profileId.isEmpty())
        m_state.renameSpeaker(m_profileId, *name, m_meetingId);
    close();
}

void SpeakerRenamePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kPopoverRadius, PLColor::bgElevated(), PLColor::line2(), kPopoverBorder);
}
