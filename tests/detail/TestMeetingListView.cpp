/*
 * Drives the list page through the real state: open() writes a library file, lets the state load
 * it, and builds the view on that state. The tests then click, press keys or change the state, and
 * read the result from the view's model and from the state's selection. The calendar is pinned
 * before each test, since the groups and the Today list depend on the current day. Views and state
 * are torn down before the private home they came from.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "design/PLMotion.h"
#include "detail/MeetingListModel.h"
#include "detail/MeetingListView.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Kind = MeetingListContent::Entry::Kind;

namespace {
// The state with its recording settable, so a recording can be shown without a microphone.
class ListViewAppState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};
} // namespace

// The meeting list page on the real application state: what it lists, what a
// click or Return opens, and how it follows edits and a recording.
class TestMeetingListView : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<ListViewAppState> m_state;
    std::unique_ptr<MeetingListView> m_view;
    // The pinned "now", a Thursday at 15:00 UTC. A meeting up to 15 hours back is still today; 20
    // or 30 hours back is yesterday.
    const QDateTime m_now{QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc()};

    // Places a meeting relative to the pinned time: 30 hours ago is 09:00 on the day before. The
    // length is always half an hour.
    Meeting meeting(const QString &title, qint64 hoursAgo, bool pinned = false) const
    {
        Meeting m;
        m.title = title;
        m.startedAt = m_now.addSecs(-hoursAgo * 3600);
        m.endedAt = m.startedAt.addSecs(1800);
        m.isPinned = pinned;
        m.notes = u"Notes of "_s + title;
        return m;
    }

    // The file must be complete before the state is built, because the state loads it then; later
    // changes go through the state's own methods.
    void open(const QList<Meeting> &library, SmartListID list)
    {
        QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
        QJsonArray array;
        for (const Meeting &m : library)
            array.append(m.toJson());
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        // Closing writes out what is still buffered, so the state does not read a file cut short.
        file.close();
        m_state = std::make_unique<ListViewAppState>(m_home->settings, m_home->defaults);
        // Stops here if the state has not loaded all the meetings; the tests go on to use them by
        // their position.
        QCOMPARE(m_state->meetings().size(), library.size());
        // The state must have an open list, or opening a meeting would have none to clear and the
        // order checked in clickOpensTheMeetingListFirst() could not be seen.
        m_state->setActiveListView(list);
        m_view = std::make_unique<MeetingListView>(*m_state, list);
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // The page as the model gives it, one string for each row, with captions in brackets to keep
    // them apart from titles.
    QStringList shape() const
    {
        const MeetingListModel &model = m_view->listModel();
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const auto kind = Kind(index.data(MeetingListModel::KindRole).toInt());
            out << (kind == Kind::caption ? u"[%1]"_s.arg(index.data().toString()) : index.data().toString());
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // On, unlike in the tests of the header and the pills: the recording test expects a
        // running animation.
        PLMotion::setAnimationsEnabled(true);
        // Before the state and the view exist, so that the view never groups by the real date.
        LibraryCalendar::pin(LibraryCalendar{m_now, QTimeZone::utc(), Qt::Monday});
        m_home = std::make_unique<PrivateAppHome>();
    }

    void cleanup()
    {
        m_view.reset();
        m_state.reset();
        m_home.reset();
        // The pin is static and would outlast the test, so it is taken back here.
        LibraryCalendar::pin(std::nullopt);
    }

    // The header column is the accessible text of the first row, its title and count line joined
    // by a comma. It is checked instead of the display text, which gives the title alone.
    void emptyListsShowTheirEmptyState_data()
    {
        QTest::addColumn<SmartListID>("list");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("empty");
        QTest::newRow("today") << SmartListID::today << u"Today, 0 meetings today"_s << u"No meetings today."_s;
        QTest::newRow("pinned") << SmartListID::pinned << u"Pinned, Nothing pinned"_s << u"Nothing pinned yet."_s;
        QTest::newRow("all") << SmartListID::all << u"All meetings, 0 total"_s << u"No meetings yet."_s;
    }

    void emptyListsShowTheirEmptyState()
    {
        QFETCH(SmartListID, list);
        QFETCH(QString, header);
        QFETCH(QString, empty);
        // One meeting of the day before: in no list but All.
        open(list == SmartListID::all ? QList<Meeting>{} : QList<Meeting>{meeting(u"old"_s, 20)}, list);
        const MeetingListModel &model = m_view->listModel();
        // The header and the empty state, and no caption, since there is no group to head.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), header);
        QCOMPARE(model.index(1).data().toString(), empty);
        QCOMPARE(m_view->accessibleName(), smartListTitle(list));
    }

    void clickOpensTheMeetingListFirst()
    {
        open({meeting(u"Older"_s, 30), meeting(u"Newest"_s, 1), meeting(u"Middle"_s, 2)}, SmartListID::all);
        QCOMPARE(shape(), (QStringList{u"All meetings"_s, u"[Today]"_s, u"Newest"_s, u"Middle"_s, u"[Yesterday]"_s,
                                       u"Older"_s}));
        // The state keeps the order of the file, Older, Newest, Middle, so this is the last one
        // given, though the page shows it second.
        const QUuid middle = m_state->meetings().at(2).id;
        QStringList order;
        // Notes what the state says at the moment of each signal. The final list thus proves that
        // the open list is already cleared when the selection changes.
        connect(m_state.get(), &AppState::activeListViewChanged, this, [&] {
            order << (m_state->activeListView() ? u"list set"_s : u"list cleared"_s);
        });
        connect(m_state.get(), &AppState::selectedMeetingIdChanged, this, [&] { order << u"selected"_s; });

        // Beside the column, nothing is hit.
        const QRect row = m_view->rowRect(middle);
        QVERIFY(row.isValid());
        // The column must stand clear of the window's edge, or the next click, 20 pixels to the
        // left of the row, would not land in the space beside it.
        QVERIFY(row.left() > 50);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(row.left() - 20, row.center().y()));
        QVERIFY(order.isEmpty());

        // Anywhere on the row, also its empty right end.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 3, row.bottom() - 3));
        QCOMPARE(order, (QStringList{u"list cleared"_s, u"selected"_s}));
        QCOMPARE(m_state->activeListView(), std::nullopt);
        // The row's identity counts, not its position: the second row shown is the third meeting
        // of the library.
        QCOMPARE(m_state->selectedMeetingId(), middle);
    }

    void returnOpensTheCurrentRow()
    {
        open({meeting(u"First"_s, 1), meeting(u"Second"_s, 2)}, SmartListID::today);
        m_view->setFocus();
        // Captions and the header are no stops: Down lands on the first meeting.
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        // Checked before Return, so a wrong stop of the arrow keys is told apart from a wrong
        // selection.
        QCOMPARE(m_view->currentIndex().data().toString(), u"Second"_s);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(m_state->selectedMeetingId(), m_state->meetings().at(1).id);
        QCOMPARE(m_state->activeListView(), std::nullopt);
    }

    void editsRepaintOnlyTheirRow()
    {
        // A and C are pinned, B is not: the list has two rows, and the edited one is not the
        // first.
        open({meeting(u"A"_s, 1, true), meeting(u"B"_s, 2), meeting(u"C"_s, 3, true)}, SmartListID::pinned);
        const MeetingListModel &model = m_view->listModel();
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const QUuid c = m_state->meetings().at(2).id;
        m_state->renameMeeting(u"C renamed"_s, c);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        // Both corners of the changed range are this row, so the renamed meeting is repainted and
        // its neighbours are not.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), model.rowOf(c));
        QCOMPARE(changed.first().at(1).toModelIndex().row(), model.rowOf(c));
        QCOMPARE(model.index(model.rowOf(c)).data().toString(), u"C renamed"_s);

        // Unpinning takes the row off the Pinned list at once; the last one leaves the empty state.
        m_state->togglePin(c);
        // Now a row disappears, and the model answers with one reset instead of a change of single
        // rows.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(m_view->listModel().content().meetings.size(), 1);
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), u"Pinned, 1 pinned meeting"_s);
        // With A unpinned too, the page falls back to its header and the empty state. The view
        // stays the same throughout.
        m_state->togglePin(m_state->meetings().at(0).id);
        QCOMPARE(shape(), (QStringList{u"Pinned"_s, u"Nothing pinned yet."_s}));
    }

    void recordingMeetingPulsesUntilStopped()
    {
        Meeting running = meeting(u"Running"_s, 0);
        running.endedAt.reset();
        open({running, meeting(u"Done"_s, 2)}, SmartListID::all);
        const QUuid id = m_state->meetings().at(0).id;
        // Clears the end in the loaded meeting as well, so that the next checks surely run on a
        // meeting without one.
        m_state->updateMeeting(id, [](Meeting &m) { m.endedAt.reset(); });
        const MeetingListModel &model = m_view->listModel();
        // A missing end does not make a recording: without an active meeting in the recording
        // state there is no such row and no pulse.
        QCOMPARE(model.recordingRow(), -1);
        QVERIFY(!m_view->isPulsing());

        // Names the meeting first and starts the recording second; the row and its pulse are then
        // looked up by this id.
        m_state->setActiveMeetingId(id);
        m_state->setRecordingState(RecordingState::recording(m_now));
        QCOMPARE(model.recordingRow(), model.rowOf(id));
        QVERIFY(model.index(model.rowOf(id)).data(Qt::AccessibleTextRole).toString().startsWith(u"Recording, Running"_s));
        QVERIFY(m_view->isPulsing());

        // Processing after the stop: no dot, no animation.
        m_state->setRecordingState(RecordingState::processing());
        QCOMPARE(model.recordingRow(), -1);
        QVERIFY(!m_view->isPulsing());
    }
};

BREVICANTO_TEST_MAIN(TestMeetingListView)
#include "TestMeetingListView.moc"
