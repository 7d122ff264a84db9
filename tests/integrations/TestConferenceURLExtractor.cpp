/*
 * Checks which meeting links ConferenceURLExtractor finds in free text and in calendar events, and
 * which provider name it gives them. A data table drives firstMatch() with one text per row,
 * covering accepted hosts, look-alikes and the characters around a link. A second test fills the
 * fields of one event step by step to show which field extract() prefers. The last one pins the
 * size of the pattern table.
 */
#include <QtTest>

#include "integrations/ConferenceURLExtractor.h"
#include "platform/CalendarEvent.h"
#include "support/TestMain.h"

using ConferenceURLExtractor::Match;

// The tests share no state, so rows can be added or reordered freely.
class TestConferenceURLExtractor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachServiceIsRecognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: no link
        QTest::addColumn<QString>("provider");

        // Takes plain literals to keep the table readable and decodes them as UTF-8, which the row
        // with a no-break space relies on.
        const auto row = [](const char *name, const char *text, const char *url, const char *provider) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(url) << QString::fromUtf8(provider);
        };
        // The query stays, as it carries the meeting password; the Meet row below expects its
        // query to be dropped instead.
        row("zoom", "Join https://zoom.us/j/123456789?pwd=abc now", "https://zoom.us/j/123456789?pwd=abc", "Zoom");
        row("zoom company subdomain", "https://acme.zoom.us/j/1", "https://acme.zoom.us/j/1", "Zoom");
        // Scheme and host come back in lower case, but the path keeps its capital J, since paths
        // are case-sensitive.
        row("zoom in capitals", "HTTPS://ACME.ZOOM.US/J/99", "https://acme.zoom.us/J/99", "Zoom");
        // A bare "ends with zoom.us" test would accept this host; the name has to match from a
        // label boundary.
        row("zoom look-alike host", "https://notzoom.us/j/1", "", "");
        // Here zoom.us is merely the start of a longer host, so the match must not stop there.
        row("zoom look-alike suffix", "https://zoom.us.example.com/j/1", "", "");
        row("meet drops the query", "https://meet.google.com/abc-defg-hij?authuser=0", "https://meet.google.com/abc-defg-hij", "Google Meet");
        row("meet plain http", "http://meet.google.com/abc-defg-hij", "http://meet.google.com/abc-defg-hij", "Google Meet");
        row("meet subdomain is not meet", "https://x.meet.google.com/abc", "", "");
        // The angle brackets are left out of the link, while the percent escapes inside it are
        // kept.
        row("teams work", "<https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0>", "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0", "Microsoft Teams");
        row("teams personal", "https://teams.live.com/meet/9876", "https://teams.live.com/meet/9876", "Microsoft Teams");
        row("webex", "https://acme.webex.com/meet/pr123", "https://acme.webex.com/meet/pr123", "Webex");
        row("slack huddle", "https://app.slack.com/huddle/T123/C456", "https://app.slack.com/huddle/T123/C456", "Slack Huddle");
        row("slack without huddle", "https://app.slack.com/client/T123", "", "");
        row("discord", "https://discord.com/channels/1/2", "https://discord.com/channels/1/2", "Discord");
        row("discord invite", "https://discord.gg/abcd", "https://discord.gg/abcd", "Discord");
        row("around", "https://www.around.co/r/team", "https://www.around.co/r/team", "Around");
        row("whereby", "https://acme.whereby.com/standup", "https://acme.whereby.com/standup", "Whereby");
        row("gotomeeting", "https://gotomeeting.com/join/123", "https://gotomeeting.com/join/123", "GoToMeeting");
        row("bluejeans", "https://bluejeans.com/123456", "https://bluejeans.com/123456", "BlueJeans");
        // Punctuation that closes a sentence isn't part of the link: the path ends in 9876,
        // without the full stop.
        row("full stop after the link", "Join at https://teams.live.com/meet/9876.", "https://teams.live.com/meet/9876", "Microsoft Teams");
        row("link in parentheses", "(https://acme.zoom.us/j/1), thanks", "https://acme.zoom.us/j/1", "Zoom");
        row("quotes end the link", "href=\"https://acme.zoom.us/j/1\" x", "https://acme.zoom.us/j/1", "Zoom");
        row("unicode blank ends the link", "https://acme.zoom.us/j/1\u00a0next", "https://acme.zoom.us/j/1", "Zoom");
        // The Teams link comes first in the text, yet Zoom is expected because its pattern stands
        // earlier in the table.
        row("table order beats position", "Teams: https://teams.microsoft.com/l/x\nZoom: https://zoom.us/j/2", "https://zoom.us/j/2", "Zoom");
        // A known host isn't enough; something has to follow the slash.
        row("domain with nothing after it", "https://zoom.us/", "", "");
        row("no link", "Room 4, second floor", "", "");
        row("unknown service", "https://example.com/meeting", "", "");
    }

    void eachServiceIsRecognised()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, provider);
        // firstMatch() takes a list of texts; the row's text is passed as its single entry.
        const std::optional<Match> match = ConferenceURLExtractor::firstMatch({text});
        if (url.isEmpty()) {
            QCOMPARE(match, std::nullopt);
            // Leaves here because there is no match to look into below.
            return;
        }
        // On failure QVERIFY leaves the function, so the empty optional is never dereferenced.
        QVERIFY(match);
        QCOMPARE(match->url, QUrl(url)); // hosts and escapes compare normalised
        QCOMPARE(match->provider, provider);
    }

    // The fields are filled from the lowest rank to the highest and earlier ones stay set, so each
    // new result shows one field overruling those before it: notes give Zoom, then location gives
    // Webex, then url gives Google Meet.
    void eventFieldsAreSearchedInOrder()
    {
        CalendarEvent event;
        // An event with no field set must give no match, not an empty one.
        QCOMPARE(ConferenceURLExtractor::extract(event), std::nullopt);

        event.notes = QStringLiteral("https://acme.zoom.us/j/1");
        event.location = QString();
        QCOMPARE(ConferenceURLExtractor::extract(event)->provider, QStringLiteral("Zoom"));

        event.location = QStringLiteral("https://acme.webex.com/meet/x");
        QCOMPARE(ConferenceURLExtractor::extract(event)->provider, QStringLiteral("Webex"));

        event.url = QStringLiteral("https://meet.google.com/abc-defg-hij");
        QCOMPARE(ConferenceURLExtractor::extract(event),
                 std::optional(Match{QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")), QStringLiteral("Google Meet")}));
    }

    void tableIsComplete()
    {
        // Changing the pattern table means changing this number, a reminder to add or remove rows
        // above as well.
        QCOMPARE(ConferenceURLExtractor::patterns().size(), 11);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestConferenceURLExtractor)
#include "TestConferenceURLExtractor.moc"
