/*
 * Writes a meetings file into a private home, starts the application state on it and shows the
 * tags section in a small host window, then drives it with clicks, events and state changes. Each
 * test calls open() first, because init() prepares only the home; cleanup() takes everything down
 * again. The checks read the chips back from the section each time, so they see what it holds
 * after the latest change.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QtTest>

#include "design/PLColor.h"
#include "sidebar/SidebarSectionHeader.h"
#include "sidebar/SidebarTagChip.h"
#include "sidebar/SidebarTagsSection.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// The tags section on the real state: shown only with tags, chips in plain
// string order, choosing and clearing, collapsing, hover, and the chips
// wrapping at three widths.
class TestSidebarTagsSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Declared after the home and before the host, so that destruction in reverse order matches
    // cleanup(): widgets, state, home.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host as its child, so it is valid only between open() and cleanup().
    SidebarTagsSection *m_section = nullptr;

    // Takes one tag list per meeting; an empty list makes a meeting without tags. The file must be
    // written before AppState is constructed, as the tags reach the section only through that
    // state.
    void open(const QList<QStringList> &tagsPerMeeting)
    {
        // QFile creates the file but not the folder it lies in.
        QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
        QJsonArray array;
        int hour = 0;
        for (const QStringList &tags : tagsPerMeeting) {
            Meeting m;
            m.title = u"Meeting %1"_s.arg(hour);
            // The hour goes up after the title was made, so "Meeting 0" starts at 01:00 and
            // "Meeting 1" at 02:00. Each meeting gets its own start time, for up to 23 meetings,
            // since hour 24 is not a valid QTime.
            m.startedAt = QDateTime(QDate(2026, 12, 1), QTime(++hour, 0), QTimeZone::utc());
            m.tags = tags;
            array.append(m.toJson());
        }
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        file.close();
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        // In a column, as in the sidebar: the section hides itself there.
        m_host = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(m_host.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_section = new SidebarTagsSection(*m_state, m_host.get());
        column->addWidget(m_section);
        column->addStretch(1);
        m_host->resize(280, 300);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // The chip texts in display order, with a star before a chosen chip, so that one comparison
    // covers order, text and choice. The "#" belongs to the chip's own text.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (const SidebarTagChip *chip : m_section->chips())
            texts << (chip->isSelected() ? u"*"_s : QString()) + chip->text();
        return texts;
    }

    // Compares the bare tag without "#", and case counts. Returns null if there is no such chip,
    // so click() may only be given a tag that is shown.
    SidebarTagChip *chip(const QString &tag) const
    {
        for (SidebarTagChip *chip : m_section->chips())
            if (chip->tag() == tag)
                return chip;
        return nullptr;
    }

    void click(const QString &tag)
    {
        QTest::mouseClick(chip(tag), Qt::LeftButton);
        // Delivers what the click may have posted, so that the next check sees the settled
        // section.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<PrivateAppHome>(); }

    void cleanup()
    {
        // The section holds a reference to the state, and the state was built on the home's
        // settings, so users go before what they use.
        m_host.reset();
        m_state.reset();
        m_home.reset();
    }

    void shownOnlyWithTags()
    {
        open({{}, {}});
        // isHidden() tells whether the section itself was hidden, whatever its parent does,
        // whereas isVisible() would also depend on the window.
        QVERIFY(m_section->isHidden());
        const QUuid first = m_state->meetings().first().id;
        m_state->updateMeeting(first, [](Meeting &m) { m.tags = {u"budget"_s}; });
        QVERIFY(!m_section->isHidden());
        QCOMPARE(chipTexts(), QStringList{u"#budget"_s});
        m_state->updateMeeting(first, [](Meeting &m) { m.tags.clear(); });
        QVERIFY(m_section->isHidden());
    }

    void chooseAndClear()
    {
        // "beta" occurs in both meetings and must give one chip. "Alpha" and "alpha" stay two.
        open({{u"beta"_s, u"Alpha"_s}, {u"alpha"_s, u"beta"_s}});
        // Plain string order: capitals first; case makes two tags.
        QCOMPARE(chipTexts(), (QStringList{u"#Alpha"_s, u"#alpha"_s, u"#beta"_s}));
        click(u"alpha"_s);
        QCOMPARE(chipTexts(), (QStringList{u"#Alpha"_s, u"*#alpha"_s, u"#beta"_s}));
        // Choosing another tag replaces the choice; two tags are never chosen together here.
        click(u"beta"_s);
        QCOMPARE(chipTexts(), (QStringList{u"#Alpha"_s, u"#alpha"_s, u"*#beta"_s}));
        QCOMPARE(m_section->selectedTag(), u"beta"_s);

        // Collapsing hides the chips and keeps the choice.
        QTest::mouseClick(m_section->header(), Qt::LeftButton, {}, QPoint(30, m_section->header()->height() / 2));
        QVERIFY(!m_section->chipArea()->isVisible());
        // The first click was at x = 30 and this one is at x = 200: both places on the header
        // toggle the section.
        QTest::mouseClick(m_section->header(), Qt::LeftButton, {}, QPoint(200, m_section->header()->height() / 2));
        QVERIFY(m_section->chipArea()->isVisible());
        QCOMPARE(chipTexts().last(), u"*#beta"_s);

        // A click on the chosen chip takes the choice back.
        click(u"beta"_s);
        QCOMPARE(m_section->selectedTag(), std::nullopt);
        QCOMPARE(chipTexts(), (QStringList{u"#Alpha"_s, u"#alpha"_s, u"#beta"_s}));
    }

    void hoverChangesOnlyUnchosenChips()
    {
        open({{u"one"_s, u"two"_s}});
        click(u"two"_s);
        SidebarTagChip *plain = chip(u"one"_s);
        SidebarTagChip *chosen = chip(u"two"_s);
        QCOMPARE(plain->background(), PLColor::bgSunken());
        // The events are built and sent by hand, so the result does not hang on where the real
        // pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), plain->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(plain, &enter);
        QCOMPARE(plain->background(), PLColor::bgHover());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(plain, &leave);
        QCOMPARE(plain->background(), PLColor::bgSunken());
        // The same enter event as before, now on the chosen chip, which must keep its accent
        // colour.
        QCoreApplication::sendEvent(chosen, &enter);
        QCOMPARE(chosen->background(), PLColor::accentSoft());
    }

    void chipsWrap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("wide") << 600 << 1;
        QTest::newRow("sidebar") << 240 << 2;
        // 150 less 20 on each side leaves 110, where no two of these chips fit side by side: five
        // chips, five rows.
        QTest::newRow("narrow") << 150 << 5;
    }

    void chipsWrap()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        open({{u"planning"_s, u"customers"_s, u"hiring"_s, u"roadmap"_s, u"design"_s}});
        m_host->resize(width, 400);
        QCoreApplication::processEvents();
        // Chips in one row share their y, so the number of different values is the number of rows.
        QSet<int> tops;
        for (const SidebarTagChip *chip : m_section->chips()) {
            tops.insert(chip->y());
            // Inside the 20 pt side padding (a chip wider than the room would reach past it).
            QVERIFY(chip->x() >= 20);
            // right() is the last column inside the chip, not the one after it. At width 240 the
            // check lets it reach 220.
            QVERIFY(chip->geometry().right() < width - 20 + 1);
        }
        QCOMPARE(int(tops.size()), rows);
    }
};

BREVICANTO_TEST_MAIN(TestSidebarTagsSection)
#include "TestSidebarTagsSection.moc"
