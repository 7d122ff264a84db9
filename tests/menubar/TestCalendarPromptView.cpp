/*
 * Checks the calendar prompt card in two ways: by its data, meaning texts, signals and the bound
 * setting, and by its pixels, grabbed into an image and measured. The pixel tests find the child
 * widgets by type or text and use their geometry to pick areas of the image, so widget and image
 * coordinates have to agree. The colour scheme is shared by the whole process: initTestCase() pins
 * it to light, and a test that changes it does so before building its card and goes back to light
 * once the image is taken.
 */
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFilledButton.h"
#include "design/PLSecondaryButton.h"
#include "menubar/CalendarPromptView.h"
#include "model/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"

namespace {

// Compares each channel alone, leaving room for rounding when colours are blended; alpha is
// ignored. With the default tolerance, 250 and 247 match while 250 and 246 do not.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Matches the whole text exactly and returns nullptr if no label has it, so finding a label is
// itself a check of its wording. The label still belongs to the card.
QLabel *labelWithText(const QWidget &card, const QString &text)
{
    for (QLabel *label : card.findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

class TestCalendarPromptView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Keeps the results independent of the desktop's own scheme.
    void initTestCase() { PLAppearance::instance().setOverride(PLAppearance::Scheme::Light); }

    // The auto-record box's outline stands out 3:1 from the box's fill in
    // both schemes, checked or not (the platform style drew it at 1.1:1 on
    // the dark card).
    void theCheckBoxOutlineHasContrast_data()
    {
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        QTest::addColumn<bool>("checked");
        QTest::newRow("light") << PLAppearance::Scheme::Light << false;
        QTest::newRow("dark") << PLAppearance::Scheme::Dark << false;
        QTest::newRow("dark, checked") << PLAppearance::Scheme::Dark << true;
    }

    void theCheckBoxOutlineHasContrast()
    {
        QFETCH(PLAppearance::Scheme, scheme);
        QFETCH(bool, checked);
        PLAppearance::instance().setOverride(scheme);
        CalendarPromptView card;
        card.setGraphicsEffect(nullptr); // the shadow is not the box's
        // The card is never shown here, so it gets its size by hand before the box is grabbed.
        card.resize(card.sizeHint());
        QCheckBox *box = card.findChild<QCheckBox *>();
        QVERIFY(box);
        box->setChecked(checked);
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Put back before the ratio is checked: a failing QVERIFY2 returns at once and would leave
        // the dark scheme to the tests that follow.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        QStyleOptionButton option;
        // initFrom() copies the box's rectangle and state, so the style returns the indicator in
        // the box's own coordinates, which are also those of the grabbed image.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // The box's fill, inside its lower left corner where no check mark
        // reaches, and the strongest pixel of its left edge.
        const QColor behind = card.palette().color(QPalette::Window);
        const QColor fill = ContrastRatio::over(image.pixelColor(indicator.left() + 2, indicator.bottom() - 2), behind);
        // Two pixels wide to catch an outline that doesn't sit exactly on the first column, and
        // three pixels short at both ends to stay off the corners. An indicator 16 pixels high
        // would be read over 10 rows.
        const QRect edge(indicator.left(), indicator.top() + 3, 2, indicator.height() - 6);
        const double ratio = ContrastRatio::strongest(image, edge, fill);
        QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1:1 against %2").arg(ratio, 0, 'f', 2).arg(fill.name())));
    }

    // Every text on the card reads 4.5:1 on what it is drawn on, in both
    // schemes, the lead-time line staying red (it was 3.9:1 on the light card).
    void textsHaveContrast_data()
    {
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        QTest::newRow("light") << PLAppearance::Scheme::Light;
        QTest::newRow("dark") << PLAppearance::Scheme::Dark;
    }

    void textsHaveContrast()
    {
        QFETCH(PLAppearance::Scheme, scheme);
        PLAppearance::instance().setOverride(scheme);
        CalendarPromptView card;
        card.setGraphicsEffect(nullptr); // measured on the card itself
        // Three people and one minute produce the subtitle and the singular lead time that are
        // looked up below.
        card.setContent({QStringLiteral("Design review"), QStringLiteral("9:00 – 9:30"), QStringLiteral("Zoom"), 3, 1});
        card.resize(card.sizeHint());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Has to be read before the scheme goes back to light, or the dark card would be compared
        // with the light colour.
        const QColor elevated = PLColor::bgElevated();
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);

        // Half the inset in from the left edge lies in the card's padding, where no text is drawn.
        const QColor cardFill = image.pixelColor(CalendarPromptView::kInset / 2, image.height() / 2);
        QVERIFY2(near(cardFill, elevated), qPrintable(cardFill.name()));
        // A button's own fill, left of its centred label.
        const auto buttonFill = [&image](const QWidget *button) {
            return image.pixelColor(button->x() + 8, button->geometry().center().y());
        };
        QCheckBox *box = card.findChild<QCheckBox *>();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QRect boxLabel = box->geometry();
        // Starts just right of the indicator, so that its outline or check mark can't pass for the
        // label's ink. The indicator is in box coordinates, hence the added box->x().
        boxLabel.setLeft(box->x() + indicator.right() + 2);

        // One text to measure: where it lies in the card's image and the fill its contrast is
        // taken against.
        struct Text {
            const char *name;
            QRect area;
            QColor background;
        };
        QLabel *lead = labelWithText(card, QStringLiteral("STARTS IN 1 MINUTE"));
        QLabel *title = labelWithText(card, QStringLiteral("Design review"));
        QLabel *subtitle = labelWithText(card, QStringLiteral("9:00 – 9:30 · Zoom · 3 people"));
        // The labels are dereferenced in the list below, so a wording that was not found has to
        // stop the test here.
        QVERIFY(lead && title && subtitle);
        auto *dismiss = card.findChild<PLSecondaryButton *>();
        auto *record = card.findChild<PLFilledButton *>();
        // The areas are geometries relative to each widget's parent, used directly as image
        // positions; that holds while these widgets are direct children of the card. The buttons
        // are trimmed by 16 and 4 pixels so that their borders and rounded corners don't count as
        // text.
        const QList<Text> texts = {
            {"lead time", lead->geometry(), cardFill},
            {"title", title->geometry(), cardFill},
            {"subtitle", subtitle->geometry(), cardFill},
            {"Don't record", dismiss->geometry().adjusted(16, 4, -16, -4), buttonFill(dismiss)},
            {"Record this meeting", record->geometry().adjusted(16, 4, -16, -4), buttonFill(record)},
            {"auto-record", boxLabel, cardFill},
        };
        // Collected rather than checked one by one, so that a single run names every text that is
        // too faint.
        QStringList faint;
        for (const Text &text : texts) {
            // Smoothed glyph edges blend into the background, so the strongest pixel stands for
            // the text's real colour.
            const double ratio = ContrastRatio::strongest(image, text.area, text.background);
            if (ratio < 4.5)
                faint.append(QStringLiteral("%1 %2:1 on %3").arg(QLatin1String(text.name)).arg(ratio, 0, 'f', 2)
                                 .arg(text.background.name()));
        }
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));

        // The lead time's strongest pixel is still a red.
        QColor strongest = cardFill;
        // The search starts from the fill itself, whose contrast with itself is 1:1, so the first
        // pixel that differs at all takes over.
        const QRect area = lead->geometry();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (ContrastRatio::between(image.pixelColor(x, y), cardFill)
                    > ContrastRatio::between(strongest, cardFill))
                    strongest = image.pixelColor(x, y);
        // Red must be more than twice each other channel: (200, 60, 50) passes, since 200 > 120,
        // while an orange such as (200, 110, 50) fails, since 200 < 220.
        QVERIFY2(strongest.red() > 2 * strongest.green() && strongest.red() > 2 * strongest.blue(),
                 qPrintable(strongest.name()));
    }

    void texts_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("lead");
        // A meeting already under way reads the same as one starting now, with no negative count.
        QTest::newRow("begun") << -2 << "STARTING NOW";
        QTest::newRow("now") << 0 << "STARTING NOW";
        QTest::newRow("one") << 1 << "STARTS IN 1 MINUTE";
        QTest::newRow("five") << 5 << "STARTS IN 5 MINUTES";
    }

    void texts()
    {
        QFETCH(int, minutes);
        QFETCH(QString, lead);
        CalendarPromptView card;
        // One attendee here, against three in the contrast test, covers the singular "1 person".
        card.setContent({QStringLiteral("Design review"), QStringLiteral("9:00 – 9:30"), QStringLiteral("Zoom"), 1, minutes});
        QVERIFY(labelWithText(card, lead));
        QVERIFY(labelWithText(card, QStringLiteral("Design review")));
        QVERIFY(labelWithText(card, QStringLiteral("9:00 – 9:30 · Zoom · 1 person")));
        // Without a service or calendar name the separators stay.
        QCOMPARE(CalendarPromptView::subtitleText(QStringLiteral("9:00 – 9:30"), QString(), 3),
                 QStringLiteral("9:00 – 9:30 ·  · 3 people"));
    }

    void contentForAPendingPrompt()
    {
        const QDateTime now(QDate(2026, 6, 10), QTime(12, 59, 30), Qt::LocalTime);
        UpcomingMeeting meeting;
        meeting.id = QStringLiteral("x");
        meeting.title = QStringLiteral("Standup");
        meeting.startDate = QDateTime(QDate(2026, 6, 10), QTime(13, 5), Qt::LocalTime);
        // Midnight at the end of the day, written as the start of 10 June plus one day. The time
        // text uses a 12-hour clock without AM or PM, so it shows as 12:00.
        meeting.endDate = QDateTime(QDate(2026, 6, 10), QTime(0, 0), Qt::LocalTime).addDays(1);
        meeting.attendees = {{QStringLiteral("Ann"), std::nullopt}, {QStringLiteral("Ben"), std::nullopt}};
        meeting.calendarTitle = QStringLiteral("Work");

        CalendarPromptView::Content content = CalendarPromptView::contentFor(meeting, now);
        QCOMPARE(content.meetingTime, QStringLiteral("1:05 \u2014 12:00"));
        // With no conference provider set, the calendar's title stands in its place; once a
        // provider is set below, it takes precedence.
        QCOMPARE(content.meetingApp, QStringLiteral("Work"));
        QCOMPARE(content.attendeeCount, 2);
        QCOMPARE(content.minutesUntilStart, 6); // 5.5 minutes, rounded up

        meeting.conferenceProvider = QStringLiteral("Google Meet");
        QCOMPARE(CalendarPromptView::contentFor(meeting, now).meetingApp, QStringLiteral("Google Meet"));
        // Ten seconds after the start the count is 0, not a negative number.
        QCOMPARE(CalendarPromptView::contentFor(meeting, meeting.startDate.addSecs(10)).minutesUntilStart, 0);
    }

    void choicesAndTheAutoRecordSetting()
    {
        QTemporaryDir dir;
        DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        CalendarPromptView card;
        // Ties the check box to the setting in both directions; the steps at the end of this test
        // follow each one.
        card.bindAutoRecord(settings);
        QSignalSpy record(&card, &CalendarPromptView::recordRequested);
        QSignalSpy dismiss(&card, &CalendarPromptView::dismissRequested);

        card.findChild<PLFilledButton *>()->click();
        QCOMPARE(record.size(), 1);
        // The two buttons are separate: recording does not dismiss the prompt as well.
        QCOMPARE(dismiss.size(), 0);
        card.findChild<PLSecondaryButton *>()->click();
        QCOMPARE(dismiss.size(), 1);

        // Ticking the box changes the setting at once, and the other way round.
        QCheckBox *box = card.findChild<QCheckBox *>();
        QCOMPARE(box->text(), QStringLiteral("Auto-record when this prompt appears"));
        QVERIFY(!box->isChecked());
        // click() toggles the box as a user would, unlike a plain change of the setting.
        box->click();
        QVERIFY(settings.calendarAutoStartOnPrompt());
        // The value is already in the store under its key, with no separate save.
        QCOMPARE(defaults.boolValue(QStringLiteral("settings.calendarAutoStartOnPrompt")), std::optional(true));
        settings.setCalendarAutoStartOnPrompt(false);
        QVERIFY(!card.autoRecordEnabled());
        // Still the one request from the button: ticking the box changes the setting but starts no
        // recording.
        QCOMPARE(record.size(), 1);
    }

    void layoutAndRendering()
    {
        // Hosted the way the menu-bar popover holds it: 12 pt at the sides, 8 below.
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, PLColor::bgApp());
        host.setPalette(palette);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(12, 12, 12, 8);
        auto *card = new CalendarPromptView(&host);
        // The long title checks that the card keeps its width of 300 instead of growing with its
        // text.
        card->setContent({QStringLiteral("Quarterly planning with the whole product group"), QStringLiteral("1:00 – 2:30"),
                          QStringLiteral("Microsoft Teams"), 7, 1});
        layout->addWidget(card);
        host.resize(host.sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QCOMPARE(card->width(), 300);
        auto *dismiss = card->findChild<PLSecondaryButton *>();
        auto *record = card->findChild<PLFilledButton *>();
        // The card's width less 16 on each side leaves 268 for each button.
        QCOMPARE(dismiss->width(), 300 - 2 * 16);
        QCOMPARE(record->width(), 300 - 2 * 16);
        // QRect::bottom() is the last row inside the rectangle, so one more is taken off to get
        // the gap. With a button on rows 100 to 129 and the next at 138, 138 - 129 - 1 = 8.
        QCOMPARE(record->y() - dismiss->geometry().bottom() - 1, 8);
        QLabel *subtitle = labelWithText(*card, QStringLiteral("1:00 – 2:30 · Microsoft Teams · 7 people"));
        QVERIFY(subtitle);
        QCOMPARE(dismiss->y() - subtitle->geometry().bottom() - 1, 12 + 4);
        QCOMPARE(labelWithText(*card, QStringLiteral("STARTS IN 1 MINUTE"))->geometry().topLeft(), QPoint(16, 16));

        const QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Goes to the folder named by the environment variable, or else to the current one.
        // QImage::save() creates no folders, so the folder must exist or the check below fails.
        const QString png = QDir(qEnvironmentVariable("BREVICANTO_TEST_OUTPUT", QDir::currentPath()))
                                .filePath(QStringLiteral("CalendarPromptView.png"));
        QVERIFY2(image.save(png), qPrintable(png));

        // Relative to the host, and so directly usable as positions in the host's image.
        const QRect c = card->geometry();
        // The fill inside the inset, the host showing through the rounded corner,
        // and the shadow below the card.
        const QColor fill = image.pixelColor(c.left() + 6, c.center().y());
        QVERIFY2(near(fill, PLColor::bgElevated()), qPrintable(fill.name()));
        const QColor corner = image.pixelColor(c.topLeft());
        // A tolerance of 6 instead of 3 leaves room for a trace of the card's smoothed edge or
        // shadow in the corner pixel.
        QVERIFY2(near(corner, PLColor::bgApp(), 6), qPrintable(corner.name()));
        const QColor below = image.pixelColor(c.center().x(), c.bottom() + 3);
        // Must be more than three lightness steps darker than the host, so that rounding alone
        // can't pass for a shadow.
        QVERIFY2(below.lightness() < PLColor::bgApp().lightness() - 3, qPrintable(below.name()));
    }
};

BREVICANTO_TEST_MAIN(TestCalendarPromptView)
#include "TestCalendarPromptView.moc"
