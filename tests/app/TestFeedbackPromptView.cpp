/*
 * Runs the feedback sheet against an HTTP server on the local machine and a fake opener that
 * collects the links it is asked to open. init() gives each test fresh settings, server and
 * opener; makeSheet() then shows a sheet that talks to that server. The tests click, type and
 * press keys as a user would, and judge the outcome by the requests the server received and the
 * mails that were opened. An accepted answer closes the sheet without a mail, while a failed one
 * puts the same answer into a mail.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include "app/FeedbackActionButton.h"
#include "app/FeedbackPromptView.h"
#include "app/FeedbackSentimentButton.h"
#include "integrations/TelemetryService.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "support/FakeOpener.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

// Both types are used as columns of a test table, which stores its values by Qt meta-type.
Q_DECLARE_METATYPE(QList<FeedbackSentiment>)
Q_DECLARE_METATYPE(std::optional<FeedbackSentiment>)

class TestFeedbackPromptView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the settings that are built on it, so that at the end of the run the
    // settings are destroyed first.
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;
    // Made anew for each test, so that opened().first() is a mail from that test.
    std::unique_ptr<FakeOpener> m_opener;

    // The application's sheet against the loopback usage service.
    FeedbackPromptView *makeSheet()
    {
        const TelemetryService telemetry(HttpClient::ephemeral({}), m_server->url());
        auto *sheet = FeedbackPromptView::create(telemetry, *m_settings);
        // The tests own the sheet through a unique_ptr and still read it after it has closed, so
        // closing must not delete it.
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        sheet->show();
        return sheet;
    }

    // Picks out the feedback calls by path, in the order received, so that a request to another
    // address of the service can't upset the count.
    QList<TestHttpServer::Request> feedbackRequests() const
    {
        QList<TestHttpServer::Request> out;
        for (const auto &request : m_server->requests()) {
            if (request.path == "/v1/feedback")
                out << request;
        }
        return out;
    }

    // Sends mouse events to the middle of the button and doesn't call its slot, so a disabled
    // button stays without effect, as it would for a user.
    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The body of the mail the opener was handed, decoded.
    static QString mailBody(const QString &mailto)
    {
        // The query is split while still encoded and only the body is decoded. Decoded first, the
        // %26 in "names %26 dates" would become a plain & and end the body there.
        const QUrlQuery query(QUrl(mailto).query(QUrl::FullyEncoded));
        return query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    }

private Q_SLOTS:
    void init()
    {
        // Numbers the files d1.json, d2.json and so on. The folder is shared by the whole run, so
        // a fixed name would carry settings from one test or table row into the next.
        static int n = 0;
        m_defaults = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("d%1.json").arg(++n)));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        // This count comes back in the last line of the mail, "Notes generated: 3".
        m_settings->setLifetimeNotesGenerated(3);
        m_server = std::make_unique<TestHttpServer>();
        m_opener = std::make_unique<FakeOpener>();
    }

    // The sheets are locals of the test functions and are gone by now, so nothing on screen still
    // uses the server or the opener.
    void cleanup()
    {
        m_opener.reset();
        m_server.reset();
    }

    void opensEmptyWithSendDisabled()
    {
        std::unique_ptr<FeedbackPromptView> sheet(makeSheet());
        QCOMPARE(sheet->width(), FeedbackPromptView::kWidth);
        QVERIFY(!sheet->sentiment());
        QVERIFY(sheet->comment().isEmpty());
        QVERIFY(!sheet->sendButton()->isEnabled());
        QCOMPARE(sheet->sendButton()->text(), QStringLiteral("Send feedback"));
        QCOMPARE(sheet->footerText(), FeedbackPromptView::buildLine());
        // Every text fits: no wrapped line is cut off by the sheet's fixed size.
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width; a smaller label would cut off its last line.
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            QVERIFY(sheet->rect().contains(label->geometry()));
        }
        QVERIFY(sheet->footerText().contains(QStringLiteral(" \u2014 ")));

        // Return with nothing to send does nothing, and the sheet stays.
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        // Lets a close that was only queued take place before the sheet is checked.
        QCoreApplication::processEvents();
        QVERIFY(sheet->isVisible());
        QVERIFY(m_server->requests().isEmpty());

        // The disabled send button is drawn faded: its fill is lighter than ink1 at full strength.
        const QImage faded = sheet->sendButton()->grab().toImage();
        // Choosing a rating enables the button, so the second picture shows the same button ready
        // to send.
        click(sheet->sentimentButton(FeedbackSentiment::Up));
        const QImage ready = sheet->sendButton()->grab().toImage();
        // Near the left edge and halfway down, to hit the fill and not the text.
        const QPoint inside(4, FeedbackActionButton::kHeight / 2);
        // qGray() runs from 0 for black to 255 for white. The margin of 60 asks for a visible
        // difference: with 30 for the ready button, the faded one must be above 90.
        QVERIFY(qGray(faded.pixel(inside)) > qGray(ready.pixel(inside)) + 60);
    }

    void choosingAndTyping_data()
    {
        QTest::addColumn<QList<FeedbackSentiment>>("presses");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<std::optional<FeedbackSentiment>>("chosen");
        QTest::addColumn<bool>("canSend");
        using S = FeedbackSentiment;
        // Typed as an optional because the value streamed into a row must have exactly the type of
        // its column, which a bare std::nullopt doesn't.
        const std::optional<S> none;
        QTest::newRow("nothing") << QList<S>{} << "" << none << false;
        QTest::newRow("blanks and line breaks") << QList<S>{} << " \n\t \n" << none << false;
        // One character among the blanks is enough to send, even without a rating.
        QTest::newRow("one character, no rating") << QList<S>{} << "  x\n" << none << true;
        QTest::newRow("Good") << QList<S>{S::Up} << "" << std::optional<S>(S::Up) << true;
        // A second press on the chosen rating takes it back, which leaves nothing to send. In the
        // next row the comment "why" keeps sending possible.
        QTest::newRow("Good twice clears it") << QList<S>{S::Up, S::Up} << "" << none << false;
        QTest::newRow("Good twice, comment left") << QList<S>{S::Up, S::Up} << "why" << none << true;
        // Pressing a different rating replaces the first, so one is chosen at the most.
        QTest::newRow("Mixed then Off") << QList<S>{S::Neutral, S::Down} << "" << std::optional<S>(S::Down) << true;
    }

    void choosingAndTyping()
    {
        QFETCH(QList<FeedbackSentiment>, presses);
        QFETCH(QString, comment);
        QFETCH(std::optional<FeedbackSentiment>, chosen);
        QFETCH(bool, canSend);

        std::unique_ptr<FeedbackPromptView> sheet(makeSheet());
        for (const FeedbackSentiment s : presses)
            click(sheet->sentimentButton(s));
        sheet->commentEditor()->setPlainText(comment);

        QCOMPARE(sheet->sentiment(), chosen);
        QCOMPARE(sheet->sendButton()->isEnabled(), canSend);
        // An empty optional equals none of the three values, so in rows without a rating all three
        // buttons must be unchosen.
        for (const FeedbackSentiment s : {FeedbackSentiment::Up, FeedbackSentiment::Neutral, FeedbackSentiment::Down})
            QCOMPARE(sheet->sentimentButton(s)->isChosen(), chosen == s);
    }

    void escapeAndMaybeLaterCloseWithoutSending()
    {
        for (const bool useEscape : {true, false}) {
            std::unique_ptr<FeedbackPromptView> sheet(makeSheet());
            // The sheet is given an answer that could be sent, so that the missing request is due
            // to the way it was closed and not to an empty form.
            click(sheet->sentimentButton(FeedbackSentiment::Down));
            sheet->commentEditor()->setPlainText(QStringLiteral("not now"));
            if (useEscape)
                QTest::keyClick(sheet.get(), Qt::Key_Escape);
            else
                click(sheet->laterButton());
            QVERIFY(!sheet->isVisible());
            QCOMPARE(sheet->result(), int(QDialog::Rejected));
        }
        // Gives a request or mail sent by mistake time to arrive before both lists are checked.
        QTest::qWait(200);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_opener->opened().isEmpty());
    }

    void sendsOnceAndCloses()
    {
        m_server->respond("POST", "/v1/feedback", TestHttpServer::Response{200, "{}", "application/json", {}, 400});
        std::unique_ptr<FeedbackPromptView> sheet(makeSheet());
        click(sheet->sentimentButton(FeedbackSentiment::Neutral));
        // The outer blanks and the line break must be gone from the request, while the dash inside
        // has to arrive unchanged.
        sheet->commentEditor()->setPlainText(QStringLiteral("  Missed the budget item \u2014 twice.\n"));
        // Set up before the key press, so that the signal can't be missed.
        QSignalSpy finished(sheet.get(), &QDialog::finished);

        QTest::keyClick(sheet.get(), Qt::Key_Return);
        // Checked right after the key press: the sheet must lock itself at once, or a second
        // Return could send again.
        QVERIFY(sheet->sending());
        QCOMPARE(sheet->sendButton()->text(), QStringLiteral("Sending\u2026"));
        QVERIFY(!sheet->sendButton()->isEnabled());
        QVERIFY(sheet->isVisible());
        // A second Return and a click while in flight send nothing more.
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        click(sheet->sendButton());

        QVERIFY(finished.wait(15000));
        QVERIFY(!sheet->isVisible());
        QVERIFY(!sheet->sending());
        const auto requests = feedbackRequests();
        // One request, although sending was tried three times: twice with Return and once with a
        // click.
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(body.value(QStringLiteral("sentiment")).toString(), QStringLiteral("neutral"));
        QCOMPARE(body.value(QStringLiteral("comment")).toString(), QStringLiteral("Missed the budget item \u2014 twice."));
        // A mail opened by mistake after the success would come late, so the test waits a little
        // before looking.
        QTest::qWait(300);
        QVERIFY(m_opener->opened().isEmpty());
    }

    void failedSendOpensTheMailWithTheAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dismissWhileSending");
        // Status 0 in this table means that no server answers at all; the other numbers are the
        // HTTP status it replies with.
        QTest::newRow("server error") << 500 << false;
        // The request counts as failed here although 201 lies in HTTP's success range; the test
        // above has 200 accepted.
        QTest::newRow("201 is not success") << 201 << false;
        QTest::newRow("no server") << 0 << false;
        // Closing the sheet doesn't drop an answer already on its way: when the request fails, the
        // mail must still open.
        QTest::newRow("closed while sending") << 503 << true;
    }

    void failedSendOpensTheMailWithTheAnswer()
    {
        QFETCH(int, status);
        QFETCH(bool, dismissWhileSending);
        // For status 0 the port is changed to one where nothing listens, so that the connection is
        // refused.
        QUrl base = m_server->url();
        if (status == 0)
            base.setPort(TestHttpServer::unusedPort());
        else
            m_server->respond("POST", "/v1/feedback", TestHttpServer::Response{status, "{}", "application/json", {}, 300});

        // Built here and not by makeSheet(), which always uses the address of the running server.
        const TelemetryService telemetry(HttpClient::ephemeral({}), base);
        std::unique_ptr<FeedbackPromptView> sheet(FeedbackPromptView::create(telemetry, *m_settings));
        sheet->show();
        click(sheet->sentimentButton(FeedbackSentiment::Down));
        sheet->commentEditor()->setPlainText(QStringLiteral("Speaker names & dates were off"));
        // Without a server the refusal can come back while the click is still
        // being handled: record that the sheet showed it was sending at all.
        bool showedSending = false;
        // Once true the flag stays true, so the later change back to not sending doesn't wipe it
        // out.
        connect(sheet.get(), &FeedbackPromptView::stateChanged, sheet.get(),
                [&] { showedSending = showedSending || sheet->sending(); });
        click(sheet->sendButton());
        QVERIFY(showedSending);
        if (dismissWhileSending) {
            click(sheet->laterButton());
            QVERIFY(!sheet->isVisible());
        }

        QVERIFY(m_opener->waitForOpened(1, 20000));
        // The mail and the closing of the sheet needn't come in the same step, so this one is
        // awaited too.
        QTRY_VERIFY(!sheet->isVisible());
        const QString mailto = m_opener->opened().first();
        QVERIFY(mailto.startsWith(QStringLiteral("mailto:")));
        // Blanks in the subject or body have to be percent-encoded for the link to be a valid URL.
        QVERIFY(!mailto.contains(QLatin1Char(' ')));
        const QString body = mailBody(mailto);
        // The rating comes first under its label, "Off" for Down, then the comment. The & shows
        // that the body wasn't cut at that sign.
        QVERIFY2(body.startsWith(QStringLiteral("Rating: Off\nSpeaker names & dates were off\n")), qPrintable(body));
        QVERIFY(body.endsWith(QStringLiteral("Notes generated: 3")));
    }
};

BREVICANTO_TEST_MAIN(TestFeedbackPromptView)
#include "TestFeedbackPromptView.moc"
