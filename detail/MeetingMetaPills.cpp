/*
 * Shows one meeting as a row of pills that is thrown away and built anew whenever something it
 * displays changes. A change of meetings passes through setMeeting(), which drops updates that
 * would give the same row; a change of folders goes straight to rebuild(). After the pills are in
 * the layout, placeInTabOrder() threads them into the window's focus chain. The pill and menu
 * pointers are valid only until the next rebuild and null before the first meeting is set.
 */
#include "detail/MeetingMetaPills.h"

#include <QHBoxLayout>
#include <QLocale>

#include "detail/AddMetaMenu.h"
#include "detail/MetaPill.h"
#include "detail/SpeakersPill.h"
#include "state/AppState.h"

MeetingMetaPills::MeetingMetaPills(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("meetingMetaPills"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    // Cannot use the filter in setMeeting(): a renamed or recoloured folder leaves the meeting's
    // folderId as it was.
    connect(&m_state, &AppState::foldersChanged, this, &MeetingMetaPills::rebuild);
    connect(&m_state, &AppState::meetingsChanged, this, [this] {
        if (!m_meeting)
            return;
        // A meeting that is no longer in the library leaves the last pills standing.
        if (const std::optional<Meeting> current = m_state.meeting(m_meeting->id))
            setMeeting(*current);
    });
}

bool MeetingMetaPills::showsTheSame(const Meeting &a, const Meeting &b)
{
    // Must list every field that rebuild() or what it creates depends on, or the row goes stale.
    // The pin has no pill, but the Add menu is built from the same meeting.
    return a.id == b.id && a.startedAt == b.startedAt && a.speakerProfiles == b.speakerProfiles
        && a.attendees == b.attendees && a.speakerCount == b.speakerCount && a.folderId == b.folderId
        && a.tags == b.tags && a.isPinned == b.isPinned;
}

void MeetingMetaPills::setMeeting(const Meeting &meeting)
{
    // Typing in the notes saves the meeting often; the pills stay as they are then.
    if (m_meeting && showsTheSame(*m_meeting, meeting))
        return;
    // After an early return the stored copy still has the older values of fields not compared,
    // such as the notes, so only the compared ones can be relied on.
    m_meeting = meeting;
    rebuild();
}

QString MeetingMetaPills::dateText(const QDateTime &startedAt)
{
    // The conversion can move the day: 23:30 UTC on March 5 is shown as March 6 in a zone one hour
    // ahead.
    return QLocale().toString(startedAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

void MeetingMetaPills::rebuild()
{
    // An open menu may be the sender of this change (a move, a pin): old pills go once it returns.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so without hiding them the old pills would stay
            // visible among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; the trailing stretch is such an item
        // without a widget.
        delete item;
    }
    // Reset before the early return, so the accessors never give out a pill that is waiting to be
    // deleted.
    m_speakers = nullptr;
    m_folder = nullptr;
    m_add = nullptr;
    m_addMenu = nullptr;
    if (!m_meeting)
        return;
    const Meeting &meeting = *m_meeting;

    m_row->addWidget(new MetaPill({QStringLiteral("calendar")}, dateText(meeting.startedAt), this));
    m_speakers = new SpeakersPill(meeting, kVisibleSpeakers, this);
    m_row->addWidget(m_speakers);
    if (meeting.folderId) {
        // An id that matches no folder gives no pill, and m_folder stays null.
        for (const MeetingFolder &folder : m_state.folders()) {
            if (folder.id == *meeting.folderId) {
                m_folder = new MetaPill({.dotColorIndex = folder.colorIndex}, folder.name, this);
                m_row->addWidget(m_folder);
                break;
            }
        }
    }
    for (const QString &tag : meeting.tags)
        m_row->addWidget(new MetaPill({}, QStringLiteral("#") + tag, this));
    m_add = new MetaPill({QStringLiteral("plus"), 10}, tr("Add"), this);
    m_addMenu = new AddMetaMenu(m_state, meeting, m_add);
    m_add->setMenu(m_addMenu);
    m_row->addWidget(m_add);
    // Takes up the spare width, which keeps the pills together at the start of the row.
    m_row->addStretch(1);
    // Comes last because it reads the pills and their order from the finished layout.
    placeInTabOrder();
}

void MeetingMetaPills::placeInTabOrder()
{
    // New pills would join the end of the window's Tab order, after the
    // notes and the player: they come where the row is, after the stop
    // before it (the title).
    QWidget *previous = previousInFocusChain();
    // Walks back past this widget's own children and anything Tab does not stop at. The focus
    // chain is a ring, so arriving back at this widget means there is no earlier stop.
    while (previous && previous != this && (isAncestorOf(previous) || !(previous->focusPolicy() & Qt::TabFocus)))
        previous = previous->previousInFocusChain();
    if (!previous || previous == this)
        return;
    for (int i = 0; i < m_row->count(); ++i) {
        // Null for the stretch; the check in the inner loop drops it.
        QWidget *widget = m_row->itemAt(i)->widget();
        QList<QWidget *> pills{widget};
        // The speakers widget is a container, so its inner pills are placed in its stead; either
        // may be null.
        if (auto *speakers = qobject_cast<SpeakersPill *>(widget))
            pills = {speakers->namesPill(), speakers->overflowPill()};
        for (QWidget *pill : std::as_const(pills)) {
            if (!pill || !(pill->focusPolicy() & Qt::TabFocus))
                continue;
            // Each pill becomes the anchor for the next: with a title T and pills A and B the
            // calls are T→A, then A→B.
            QWidget::setTabOrder(previous, pill);
            previous = pill;
        }
    }
}

QStringList MeetingMetaPills::pillTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_row->count(); ++i) {
        QWidget *widget = m_row->itemAt(i)->widget();
        if (!widget)
            continue;
        if (auto *pill = qobject_cast<MetaPill *>(widget)) {
            texts.append(pill->text());
        } else if (auto *speakers = qobject_cast<SpeakersPill *>(widget)) {
            // Names come before the overflow, matching the order used for Tab.
            for (MetaPill *pill : {speakers->namesPill(), speakers->overflowPill()})
                if (pill)
                    texts.append(pill->text());
        }
    }
    return texts;
}
