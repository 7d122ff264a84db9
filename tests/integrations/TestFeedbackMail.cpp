/*
 * Checks the text of feedback mails and the mailto link that carries them. figures() supplies a
 * fixed set of values, so expected bodies can be written out in full, with the build tag and
 * comment varying between tests. The layout tests compare body() and subject() directly. The
 * encoding tests then check that the link, once parsed and decoded, gives back those same strings.
 */
#include <QUrlQuery>
#include <QtTest>

#include "integrations/FeedbackMail.h"
#include "support/TestMain.h"

// body() and subject() serve as the reference for the encoding tests, so a layout change shows up
// in the tests with literal text.
class TestFeedbackMail : public QObject {
    Q_OBJECT

    static FeedbackMail::Figures figures(const QString &tag, const QString &comment = {})
    {
        FeedbackMail::Figures f;
        f.appVersion = QStringLiteral("0.1.0");
        f.appBuild = QStringLiteral("7");
        f.buildTag = tag;
        f.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        f.meetingsRecorded = 12;
        // Zero is used on purpose: the body must still print "Notes generated: 0" rather than drop
        // the line.
        f.notesGenerated = 0;
        f.comment = comment;
        return f;
    }

private Q_SLOTS:
    void bodyLayout()
    {
        const QString body = FeedbackMail::body(figures(QStringLiteral("linux-beta-0.1.0")));
        // Without rating and comment the body opens with two line breaks, which leaves room to
        // type above the figures.
        QCOMPARE(body, QStringLiteral("\n\n---\nBuild: 0.1.0 (7) \u2014 linux-beta-0.1.0\n"
                                      "OS: Debian GNU/Linux 12 (bookworm)\nRecordings so far: 12\nNotes generated: 0"));
        QCOMPARE(FeedbackMail::subject(figures(QStringLiteral("b1"))), QStringLiteral("Brevicanto b1 feedback"));
    }

    void fallbackKeepsRatingAndComment()
    {
        auto f = figures(QStringLiteral("t"), QStringLiteral("  The summary missed\nthe action items  "));
        f.sentiment = QStringLiteral("Off");
        const QString body = FeedbackMail::body(f);
        // Blanks around the comment are trimmed, but the line break inside it stays. The rating
        // comes first, on its own line.
        QVERIFY(body.startsWith(QStringLiteral("Rating: Off\nThe summary missed\nthe action items\n\n\n---\n")));
        QVERIFY(body.endsWith(QStringLiteral("Notes generated: 0")));
    }

    void encodingRoundTrips_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("comment");
        QTest::newRow("plain") << "beta-3" << "";
        QTest::newRow("query delimiters") << "a&b=c?d#e+f" << "50% done & more=less";
        QTest::newRow("unicode and breaks") << "\u00e9t\u00e9" << "line one\r\nline two\ttabbed \u2014 dash";
        // Text that already looks encoded must be encoded again: %20 has to travel as %2520, or
        // one decoding would turn it into a space.
        QTest::newRow("percent look-alikes") << "%20" << "%0A%%";
    }

    void encodingRoundTrips()
    {
        QFETCH(QString, tag);
        QFETCH(QString, comment);
        const auto f = figures(tag, comment);
        const QString text = FeedbackMail::mailtoText(f, QStringLiteral("feedback@brevicanto.app"));
        QVERIFY(text.startsWith(QStringLiteral("mailto:feedback@brevicanto.app?subject=")));

        // Only unreserved characters, '(', ')', ':', '%' and the query's own '?', '=', '&' appear.
        const QString query = text.mid(text.indexOf(QLatin1Char('?')) + 1);
        const QStringList pairs = query.split(QLatin1Char('&'));
        // An unescaped & in the tag or comment, such as the one in "a&b=c?d#e+f", would make more
        // than two pairs.
        QCOMPARE(pairs.size(), 2);
        for (const QString &pair : pairs) {
            // Takes everything after the first '=', so a stray '=' inside the value stays in and
            // fails the check below.
            const QString value = pair.section(QLatin1Char('='), 1);
            for (QChar c : value)
                QVERIFY2(c.isLetterOrNumber() || QStringLiteral("-._~():%").contains(c), qPrintable(value));
        }

        // The round trip: QUrlQuery splits the link as a receiving program would, and full
        // decoding must restore subject and body exactly.
        const QUrl url = FeedbackMail::mailtoUrl(f, QStringLiteral("feedback@brevicanto.app"));
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        const QUrlQuery parsed(url);
        QCOMPARE(parsed.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), FeedbackMail::subject(f));
        QCOMPARE(parsed.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), FeedbackMail::body(f));
    }

    void dashAndSpacesAreEncodedAsUtf8Bytes()
    {
        const QString text = FeedbackMail::mailtoText(figures(QStringLiteral("x")), QStringLiteral("a@b.c"));
        // These three bytes are the UTF-8 form of the dash U+2014 in the Build line.
        QVERIFY(text.contains(QStringLiteral("%E2%80%94")));
        // Colon and parentheses stay readable, while spaces become %20 rather than '+', which a
        // mail program may show literally.
        QVERIFY(text.contains(QStringLiteral("Build:%200.1.0%20(7)")));
        QVERIFY(!text.contains(QLatin1Char(' ')));
        QVERIFY(!text.contains(QLatin1Char('\n')));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestFeedbackMail)
#include "TestFeedbackMail.moc"
