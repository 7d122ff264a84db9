/*
 * Drives the settings window through simulated clicks, key presses and signals, then checks what
 * the widgets show, what the settings hold and which requests reached a local test server. Tests
 * that need a window create their own WindowFixture, prepare settings and server answers, and then
 * call open(), because opening can already start a fetch. Model lists arrive asynchronously, so a
 * test waits with waitUntilIdle before it reads a picker or a label. Pauses and the saved capsule
 * run on the fixture's scheduler, which tests advance by hand. The card contrast test works
 * without a window and changes the appearance shared by the whole process.
 */
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include "WindowFixture.h"
#include "design/PLAppearance.h"
#include "design/PLColorToken.h"
#include "design/PLPill.h"
#include "design/PLSwitch.h"
#include "settings/ApiKeyEditor.h"
#include "design/SettingsWidgets.h"
#include "settings/BusyButton.h"
#include "settings/CloudCredentialsSection.h"
#include "settings/IntelligenceTab.h"
#include "settings/ModelDownloadRow.h"
#include "settings/ModelListBlock.h"
#include "settings/ModelPicker.h"
#include "settings/OllamaServerSection.h"
#include "settings/OnDeviceModelSection.h"
#include "settings/SavedPill.h"
#include "settings/SettingsTabButton.h"
#include "settings/SettingsToggle.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

namespace {

// Service name handed to each WindowFixture here. The API key test opens its own KeychainStore
// under the same name, so the two must match for it to read what the window stored.
const QString kWindowKeyring = QStringLiteral("app.brevicanto.test.settings-window");

// Asks whether the widget would show if its window did, so the answer depends on hidden pages and
// sections, not on whether the window is on screen. A null widget counts as not shown, so a
// missing section fails a positive check instead of crashing.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// Builds an OpenAI-style list of 3 + extra models. The filler ids are zero-padded to two digits:
// modelList(3) adds ft-00, ft-01 and ft-02, and modelList(0) is still valid JSON.
QByteArray modelList(int extra)
{
    // The order matters: o3 stands before gpt-4o-mini here, while the picker is expected to list
    // it after, so a picker that merely kept the server's order would fail.
    QByteArray data = R"({"data":[{"id":"gpt-4o"},{"id":"o3"},{"id":"gpt-4o-mini"})";
    for (int i = 0; i < extra; ++i)
        data += QStringLiteral(R"(,{"id":"ft-%1"})").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
    return data + "]}";
}

// Returns the rows from top to bottom, section titles included, so a position in this list is also
// a picker index. Tests rely on that when they pass indexOf() results to activated().
QStringList pickerTexts(const ModelPicker *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.append(picker->itemText(i));
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows for the slot of
// the same name without the suffix, which then runs once per row and reads its columns with
// QFETCH.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Wrapped texts get the height their lines need on every page: a label
    // squeezed by its layout shows lines cut in half.
    void noPageClipsItsWrappedText()
    {
        WindowFixture home(kWindowKeyring);
        SettingsWindow &window = home.open();
        for (SettingsTab tab : SettingsTabs::all()) {
            window.viewState().setSelectedTab(tab);
            // Runs the event loop so that the layout of the page just selected settles; heights
            // read before that could be stale.
            QTest::qWait(50);
            for (QLabel *label : window.page(tab)->findChildren<QLabel *>()) {
                // Labels that do not wrap, are hidden or hold no text are skipped, since a hidden
                // label's height need not have been laid out for its current text.
                if (!label->wordWrap() || !label->isVisibleTo(&window) || label->text().isEmpty())
                    continue;
                // heightForWidth gives the height the wrapped text needs at the label's present
                // width. A taller label is fine, a shorter one cuts lines. The message names the
                // page and the first 40 characters of the text.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(SettingsTabs::rawValue(tab) + QStringLiteral(": ") + label->text().left(40) + QStringLiteral(" is ")
                                    + QString::number(label->height()) + QStringLiteral(" high, needs ")
                                    + QString::number(label->heightForWidth(label->width()))));
            }
        }
    }

    // Goes through the ways of changing page: the state at opening, a mouse click, the keyboard,
    // and the return to the first page on reopening. After a change it checks the button mark and
    // the page as well, since the view state alone would not show that they follow.
    void sidebarShowsSevenPagesAndSwitchesThem()
    {
        WindowFixture home(kWindowKeyring);
        SettingsWindow &window = home.open();
        QCOMPARE(window.size(), QSize(720, 560));
        const QList<SettingsTabButton *> buttons = window.findChildren<SettingsTabButton *>();
        QStringList titles;
        for (SettingsTabButton *button : buttons)
            titles.append(button->accessibleName());
        // The comparison covers order as well as wording, so adding, renaming or moving a page
        // means changing this list.
        QCOMPARE(titles, (QStringList{"Recording", "Intelligence", "Assistant", "Calendar", "Privacy", "Export",
                                      "About"}));
        QVERIFY(window.tabButton(SettingsTab::intelligence)->isSelected());
        QVERIFY(shown(window.page(SettingsTab::intelligence)));
        QVERIFY(!shown(window.page(SettingsTab::about)));

        QTest::mouseClick(window.tabButton(SettingsTab::about), Qt::LeftButton);
        QCOMPARE(window.viewState().selectedTab(), SettingsTab::about);
        QVERIFY(window.tabButton(SettingsTab::about)->isSelected());
        QVERIFY(!window.tabButton(SettingsTab::intelligence)->isSelected());
        QVERIFY(shown(window.page(SettingsTab::about)));
        QVERIFY(!shown(window.page(SettingsTab::intelligence)));

        // Keyboard: Tab reaches a page button, Space opens it.
        window.tabButton(SettingsTab::calendar)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.tabButton(SettingsTab::calendar), Qt::Key_Space);
        QCOMPARE(window.viewState().selectedTab(), SettingsTab::calendar);

        // Closed and opened again, the window is back on Intelligence.
        window.close();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.viewState().selectedTab(), SettingsTab::intelligence);
        QVERIFY(window.tabButton(SettingsTab::intelligence)->isSelected());
        QVERIFY(shown(window.page(SettingsTab::intelligence)));
        QVERIFY(!shown(window.page(SettingsTab::calendar)));
    }

    // On/off settings are the design system's switch on every page; the
    // title beside it flips it too.
    void onOffSettingsAreSwitches()
    {
        WindowFixture home(kWindowKeyring);
        SettingsWindow &window = home.open();
        // A plain QCheckBox on any page fails the test, and so would a PLSwitch that derived from
        // QCheckBox.
        QVERIFY(window.findChildren<QCheckBox *>().isEmpty());
        for (SettingsTab tab : {SettingsTab::recording, SettingsTab::calendar, SettingsTab::privacy,
                                SettingsTab::exportLibrary, SettingsTab::about})
            QVERIFY2(!window.page(tab)->findChildren<PLSwitch *>().isEmpty(), qPrintable(SettingsTabs::rawValue(tab)));

        window.viewState().setSelectedTab(SettingsTab::exportLibrary);
        SettingsToggle *toggle = window.page(SettingsTab::exportLibrary)->findChild<SettingsToggle *>();
        QVERIFY(toggle && shown(toggle));
        // The starting value is read rather than assumed, so the test does not depend on the
        // default. The click flips it and the Space key flips it back.
        const bool before = toggle->isChecked();
        QSignalSpy toggled(toggle, &SettingsToggle::toggled);
        QTest::mouseClick(toggle->title(), Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), !before);
        // Exactly one signal per gesture: a click handled by both the title and the switch would
        // flip twice, leaving the value unchanged and the count at 2.
        QCOMPARE(toggled.size(), 1);
        QTest::keyClick(toggle->box(), Qt::Key_Space);
        QCOMPARE(toggle->isChecked(), before);
        QCOMPARE(toggled.size(), 2);
    }

    // The keys close the window from wherever the focus is in it.
    void keysCloseTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("escape") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("ctrl+w") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }

    // The focus is put on a sidebar button, not on the window itself, so the keys have to take
    // effect from a child widget.
    void keysCloseTheWindow()
    {
        QFETCH(QKeySequence, keys);
        WindowFixture home(kWindowKeyring);
        SettingsWindow &window = home.open();
        QSignalSpy closed(&window, &SettingsWindow::closed);
        window.activateWindow();
        window.tabButton(SettingsTab::privacy)->setFocus(Qt::TabFocusReason);
        QTest::keySequence(window.tabButton(SettingsTab::privacy), keys);
        QVERIFY(!window.isVisible());
        // One key press must report one close; a second signal would make listeners handle the
        // same closing twice.
        QCOMPARE(closed.count(), 1);
    }

    // An engine card's empty mark stands out 3:1 from the card in both
    // schemes, resting and hovered (it was ink4 at 30 %, about 1.2:1).
    void theEmptyMarkHasContrast_data()
    {
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        QTest::addColumn<bool>("hovering");
        QTest::newRow("light") << PLAppearance::Scheme::Light << false;
        QTest::newRow("light, hovered") << PLAppearance::Scheme::Light << true;
        QTest::newRow("dark") << PLAppearance::Scheme::Dark << false;
        QTest::newRow("dark, hovered") << PLAppearance::Scheme::Dark << true;
    }

    // Paints a single card into an image and measures pixels, so the result covers the colours as
    // drawn, including any blending, and not just the values of the tokens.
    void theEmptyMarkHasContrast()
    {
        QFETCH(PLAppearance::Scheme, scheme);
        QFETCH(bool, hovering);
        // The override belongs to a shared instance and has to be in place before the card is
        // painted.
        PLAppearance::instance().setOverride(scheme);
        EngineOptionCard card(IntelligenceTab::transcriptionCardContent(TranscriptionBackend::whisper));
        card.resize(420, 64);
        if (hovering) {
            // The card is never put on screen, so no real pointer can enter it. The event is sent
            // directly, and the check after it makes sure that the hovered rows really measure the
            // hovered look.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&card, &enter);
            QVERIFY(card.isHovering());
        }
        const QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The picture is already taken, so the shared appearance can go to Light for whatever runs
        // next without affecting the measurement below.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        // The mark's square starts kInset from the left edge and is centred vertically: with the
        // card 64 high, its top is (64 - kMarkSize) / 2, cut to a whole number.
        const QRect mark(EngineOptionCard::kInset, int((card.height() - EngineOptionCard::kMarkSize) / 2),
                         int(EngineOptionCard::kMarkSize), int(EngineOptionCard::kMarkSize));
        // An empty mark lets the card show through at its centre, so this pixel gives the
        // background the mark is compared with, hovered tint included.
        const QColor fill = image.pixelColor(mark.center());
        const double ratio = ContrastRatio::strongest(image, mark, fill);
        QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1:1 on %2").arg(ratio, 0, 'f', 2).arg(fill.name())));
    }

    // Parakeet's speed, said once and the same wherever it is said.
    void parakeetCardStatesItsSpeed()
    {
        QCOMPARE(IntelligenceTab::transcriptionCardContent(TranscriptionBackend::parakeet).subtitle,
                 QStringLiteral("Parakeet TDT 0.6B \u00b7 ~5 min/hr \u00b7 CPU"));
    }

    // Choosing a card must store the backend, move the selection and show the saved capsule, all
    // from one save. Clicking the chosen card again must do none of this.
    void transcriptionCardsWriteTheSettingOnce()
    {
        WindowFixture home(kWindowKeyring);
        SettingsWindow &window = home.open();
        auto *tab = window.page<IntelligenceTab>();
        EngineOptionCard *whisper = tab->transcriptionCard(TranscriptionBackend::whisper);
        EngineOptionCard *parakeet = tab->transcriptionCard(TranscriptionBackend::parakeet);
        QVERIFY(whisper->isSelected());
        QVERIFY(!whisper->badge());
        QCOMPARE(parakeet->badge()->text(), QStringLiteral("RECOMMENDED"));

        QTest::mouseClick(parakeet, Qt::LeftButton);
        QCOMPARE(home.settings.transcriptionBackend(), TranscriptionBackend::parakeet);
        QVERIFY(parakeet->isSelected() && !whisper->isSelected());
        QCOMPARE(parakeet->backgroundToken(), PLColorToken::accentSoft);
        QVERIFY(shown(window.savedPill()));
        // The total is compared, not a difference, so opening the window must not save anything
        // either.
        QCOMPARE(home.settings.saveCounter(), 1);
        // A small capsule (its text and 2 pt above and below), not the header's height.
        QCOMPARE(window.savedPill()->height(), window.savedPill()->sizeHint().height());
        // Matching the size hint alone would still pass if the hint itself grew, so this sets a
        // fixed upper limit.
        QVERIFY2(window.savedPill()->height() <= 20, qPrintable(QString::number(window.savedPill()->height())));

        // Moves the test clock by exactly the capsule's display time; at that moment it must
        // already be gone, with no real waiting.
        home.scheduler.advance(SettingsViewState::kSavedPillMilliseconds);
        QVERIFY(!shown(window.savedPill()));
        QTest::mouseClick(parakeet, Qt::LeftButton); // already chosen: nothing stored, no capsule
        QCOMPARE(home.settings.saveCounter(), 1);
        QVERIFY(!shown(window.savedPill()));
    }

    // The caption column has two uses: an empty one means that the credentials section must be
    // hidden, any other text is the heading it must carry.
    void notesEngineCardsSwapTheLowerSection_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("caption"); // credentials caption, or empty
        QTest::newRow("on-device") << LLMProvider::appleFoundation << QString();
        QTest::newRow("ollama") << LLMProvider::ollama << QString();
        QTest::newRow("claude") << LLMProvider::anthropic << QStringLiteral("ANTHROPIC CREDENTIALS");
        QTest::newRow("openai") << LLMProvider::openAI << QStringLiteral("OPENAI CREDENTIALS");
    }

    // The three lower sections exclude one another. For the claude row, for example, the
    // credentials section shows and both the Ollama and the on-device sections are hidden.
    void notesEngineCardsSwapTheLowerSection()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, caption);
        WindowFixture home(kWindowKeyring);
        home.settings.setOllamaBaseURL(home.server.baseAddress());
        // An empty but valid list lets the ollama row finish its request normally; the other rows
        // must leave this answer unused.
        home.server.respond("GET", "/api/tags", 200, R"({"models":[]})");
        auto *tab = home.open().page<IntelligenceTab>();
        // Start from another engine so that the click is a change.
        home.settings.setProvider(provider == LLMProvider::openAI ? LLMProvider::anthropic : LLMProvider::openAI);
        QTest::mouseClick(tab->providerCard(provider), Qt::LeftButton);
        QCOMPARE(home.settings.provider(), provider);
        // Checks the whole group, so a card that stayed selected beside the new one is caught.
        for (LLMProvider each : IntelligenceTab::providerCardOrder())
            QCOMPARE(tab->providerCard(each)->isSelected(), each == provider);
        QCOMPARE(shown(tab->credentialsSection()), !caption.isEmpty());
        QCOMPARE(shown(tab->ollamaSection()), provider == LLMProvider::ollama);
        QCOMPARE(shown(tab->onDeviceSection()), provider == LLMProvider::appleFoundation);
        if (!caption.isEmpty())
            QCOMPARE(CloudCredentialsSection::caption(tab->credentialsSection()->source()), caption);
        if (provider == LLMProvider::appleFoundation)
            QCOMPARE(tab->onDeviceSection()->downloadRow()->model(), DownloadableModel::languageModel);
        // Only Ollama asks for a list when chosen.
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        // The count includes requests made while the window opened, so choosing Ollama must lead
        // to one request in total, not one for the click and another for the section appearing.
        QCOMPARE(home.hits("/api/tags"), provider == LLMProvider::ollama ? 1 : 0);
        // Zero also for the claude and openai rows: this test stores no API key, and choosing a
        // cloud engine sends no request for its list.
        QCOMPARE(home.hits("/v1/models"), 0);
    }

    // Follows a key from typing to the keyring. The model block reacts to the text in the field at
    // once, while the stored key changes only after the pause or when Return ends the edit.
    void apiKeyIsStoredAfterAPauseNotPerKeystroke()
    {
        REQUIRE_SECRET_SERVICE();
        WindowFixture home(kWindowKeyring);
        home.settings.setProvider(LLMProvider::openAI);
        auto *section = home.open().page<IntelligenceTab>()->credentialsSection();
        QVERIFY(!shown(section->modelBlock()));
        QCOMPARE(home.server.requests().size(), 0); // no key: nothing fetched on appear
        // Setting the provider above may already have counted as a save, so later checks are made
        // relative to this value.
        const int counted = home.settings.saveCounter();

        QTest::keyClicks(section->keyField(), QStringLiteral("sk-a"));
        QVERIFY(shown(section->modelBlock())); // the fetch row at once
        QVERIFY(!shown(section->countLabel()));
        QVERIFY(!shown(section->pickerRow()));
        QCOMPARE(home.settings.openAIAPIKey(), QString()); // not yet in the keyring
        QCOMPARE(home.settings.saveCounter(), counted);
        QCOMPARE(section->keyField()->echoMode(), QLineEdit::Password);
        QVERIFY(!section->keyField()->displayText().contains(QStringLiteral("sk-a")));

        // Checks both sides of the limit: one millisecond before the pause ends nothing is stored,
        // and the next millisecond stores the key. The four keystrokes together make one save.
        home.scheduler.advance(ApiKeyEditor::kCommitPauseMilliseconds - 1);
        QCOMPARE(home.settings.saveCounter(), counted);
        home.scheduler.advance(1);
        QCOMPARE(home.settings.openAIAPIKey(), QStringLiteral("sk-a"));
        QCOMPARE(home.settings.saveCounter(), counted + 1);
        // Reads through a separate store, which shows that the key reached the keyring and is not
        // just held in memory by the settings object.
        QCOMPARE(KeychainStore(kWindowKeyring).read(QStringLiteral("settings.openAIAPIKey")),
                 std::optional<QString>(QStringLiteral("sk-a")));
        QVERIFY(shown(home.window->savedPill()));

        // Finishing the edit stores at once; typing never fetched anything.
        QTest::keyClicks(section->keyField(), QStringLiteral("bc"));
        QTest::keyClick(section->keyField(), Qt::Key_Return);
        QCOMPARE(home.settings.openAIAPIKey(), QStringLiteral("sk-abc"));
        // The clock has not moved since the first save, so this second one comes from Return. Two
        // more characters were typed, yet they add one save, not two.
        QCOMPARE(home.settings.saveCounter(), counted + 2);
        QCOMPARE(home.server.requests().size(), 0);

        // Emptying the field removes the item and hides the model block.
        section->keyField()->selectAll();
        // Only the field is empty at this point and nothing has been committed yet; the block
        // hides on the text alone. Return below is what removes the stored key.
        QTest::keyClick(section->keyField(), Qt::Key_Delete);
        QVERIFY(!shown(section->modelBlock()));
        QTest::keyClick(section->keyField(), Qt::Key_Return);
        // nullopt means that the entry is gone. An entry left behind with an empty string would
        // fail here.
        QCOMPARE(KeychainStore(kWindowKeyring).read(QStringLiteral("settings.openAIAPIKey")), std::nullopt);
    }

    // Takes one picker through a fetch on opening, a stored model missing from the list, choices
    // by the user, a refused fetch and a change of engine. The steps build on each other: the
    // later ones need the list and the model left by the earlier ones.
    void fetchedListsFillTheGroupedPicker()
    {
        WindowFixture home(kWindowKeyring);
        // Slow enough to see the button wait while the on-appear fetch runs.
        home.server.respond("GET", "/v1/models", TestHttpServer::Response{200, modelList(40), "application/json", {}, 1500});
        home.settings.setProvider(LLMProvider::openAI);
        home.settings.setOpenAIAPIKey(QStringLiteral("sk-test"));
        home.settings.setOpenAIModel(QStringLiteral("gpt-3.5-turbo")); // no longer offered
        // Prepared for the last step, where the Ollama section needs a successful list of its own
        // to be compared with OpenAI's error.
        home.server.respond("GET", "/api/tags", 200, R"({"models":[{"name":"llama4:8b"}]})");
        home.settings.setOllamaBaseURL(home.server.baseAddress());
        auto *section = home.open().page<IntelligenceTab>()->credentialsSection();
        QVERIFY(section->fetchButton()->isBusy()); // the on-appear fetch
        QVERIFY(!section->fetchButton()->isEnabled());
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        QVERIFY(section->fetchButton()->isEnabled());

        // 3 named models and 40 fillers from modelList(40).
        QCOMPARE(section->countLabel()->text(), QStringLiteral("43 models"));
        const QStringList texts = pickerTexts(section->picker());
        // Recommended models come in the picker's own order, not the server's, and are not
        // repeated under All Models.
        QCOMPARE(texts.mid(0, 6), (QStringList{"None selected", "Recommended", "gpt-4o", "gpt-4o-mini", "o3",
                                               "All Models"}));
        // 43 models, the "None selected" row and two section titles: 43 + 1 + 2 = 46.
        QCOMPARE(texts.size(), 46);
        // The stored model is not in the list: nothing chosen, nothing cleared.
        QCOMPARE(section->picker()->currentIndex(), -1);
        QCOMPARE(home.settings.openAIModel(), QStringLiteral("gpt-3.5-turbo"));
        const int counted = home.settings.saveCounter();

        section->picker()->setCurrentIndex(0);
        // The signal is sent by hand in place of a user's choice. Row 0 stands for no model, so an
        // empty name is stored, and that counts as a save.
        Q_EMIT section->picker()->activated(0);
        QCOMPARE(home.settings.openAIModel(), QString());
        QCOMPARE(home.settings.saveCounter(), counted + 1);
        QVERIFY(shown(home.window->savedPill()));
        // "o3" is at index 4, after "None selected", the "Recommended" title, gpt-4o and
        // gpt-4o-mini. Titles take up index positions, so the row is looked up by its text.
        Q_EMIT section->picker()->activated(texts.indexOf(QStringLiteral("o3")));
        QCOMPARE(home.settings.openAIModel(), QStringLiteral("o3"));
        Q_EMIT section->picker()->activated(1); // a section title cannot be chosen
        QCOMPARE(home.settings.openAIModel(), QStringLiteral("o3"));

        // A refused key: the error line, the earlier list kept.
        home.server.replace("GET", "/v1/models", 401, R"({"error":"bad key"})");
        QTest::mouseClick(section->fetchButton(), Qt::LeftButton);
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        QVERIFY(shown(section->errorLabel()));
        // The text in brackets comes from the "error" field of the server's reply; the sentences
        // before it are the app's own.
        QCOMPARE(section->errorLabel()->text(), QStringLiteral("OpenAI did not accept the API key. Check the key in Settings. (bad key)"));
        QCOMPARE(section->errorLabel()->colorToken(), PLColorToken::recText);
        QVERIFY(shown(section->pickerRow()));
        QCOMPARE(section->countLabel()->text(), QStringLiteral("43 models"));

        // The error is OpenAI's: the Ollama section does not show it.
        auto *tab = home.window->page<IntelligenceTab>();
        QTest::mouseClick(tab->providerCard(LLMProvider::ollama), Qt::LeftButton);
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        QVERIFY(shown(tab->ollamaSection()->pickerRow()));
        QVERIFY(!shown(tab->ollamaSection()->errorLabel()));
    }

    // The first list offers recommended models, and the first in the picker's order is expected.
    // The second has none, so the choice falls to the first model listed, ft-a.
    void aListArrivingWithoutAModelChoosesTheRecommendedOne_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("recommended offered") << modelList(3) << QStringLiteral("gpt-4o");
        QTest::newRow("none recommended") << QByteArray(R"({"data":[{"id":"ft-a"},{"id":"ft-b"}]})")
                                          << QStringLiteral("ft-a");
    }

    // No model is set before opening, which is the condition for an automatic choice. Compare
    // fetchedListsFillTheGroupedPicker, where a stored model missing from the list is left as it
    // is.
    void aListArrivingWithoutAModelChoosesTheRecommendedOne()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, chosen);
        WindowFixture home(kWindowKeyring);
        home.server.respond("GET", "/v1/models", 200, list);
        home.settings.setProvider(LLMProvider::openAI);
        home.settings.setOpenAIAPIKey(QStringLiteral("sk-test"));
        auto *section = home.open().page<IntelligenceTab>()->credentialsSection();
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        // Stored, so the next meeting's notes have a model, and said so.
        QCOMPARE(home.settings.openAIModel(), chosen);
        QCOMPARE(section->picker()->currentText(), chosen);
        // Looked up by object name because the section contains other labels; renaming the object
        // makes the lookup return null and the check below fail.
        auto *note = section->findChild<SettingsLabel *>(QStringLiteral("chosenForYou"));
        QVERIFY(note && shown(note));
        QCOMPARE(note->text(), ModelListBlock::chosenForYouText(chosen));

        // Choosing another removes the note; a later list leaves the choice alone.
        const QStringList texts = pickerTexts(section->picker());
        // Picks a model other than the automatic one: o3 when gpt-4o was chosen, ft-b when ft-a
        // was.
        const int other = texts.indexOf(chosen == QStringLiteral("gpt-4o") ? QStringLiteral("o3") : QStringLiteral("ft-b"));
        Q_EMIT section->picker()->activated(other);
        QVERIFY(!shown(note));
        // Fetches the same list again. Now that a model is stored, its arrival must neither go
        // back to the automatic choice nor bring the note back.
        QTest::mouseClick(section->fetchButton(), Qt::LeftButton);
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        QCOMPARE(home.settings.openAIModel(), texts.at(other));
        QVERIFY(!shown(note));
    }

    // The delayed answer keeps the first request open long enough to see the busy button and to
    // send a second request meanwhile. The guide is hidden until the list has arrived.
    void ollamaSectionDetectsAndGuides()
    {
        WindowFixture home(kWindowKeyring);
        home.server.respond("GET", "/api/tags", TestHttpServer::Response{
            200, R"({"models":[{"name":"aya:8b"},{"name":"llama4:8b"},{"name":"qwen3.5:9b"}]})", "application/json",
            {}, 1500});
        home.settings.setProvider(LLMProvider::ollama);
        home.settings.setOllamaBaseURL(home.server.baseAddress());
        auto *section = home.open().page<IntelligenceTab>()->ollamaSection();
        QVERIFY(!shown(section->memoryGuide()));
        QVERIFY(section->detectButton()->isBusy());
        // Return asks again even while the button waits.
        QTest::keyClick(section->addressField(), Qt::Key_Return);
        // One request comes from opening and one from Return. Waiting for the count first matters,
        // because the idle check alone would not prove that the second request was sent.
        QVERIFY(QTest::qWaitFor([&] { return home.hits("/api/tags") == 2; }, 20'000));
        QVERIFY(SettingsFixture::waitUntilIdle(home.window->viewState()));
        QCOMPARE(section->countLabel()->text(), QStringLiteral("3 models"));
        // The server lists llama4:8b before qwen3.5:9b and the picker reverses them, as
        // recommended models follow its own order. aya:8b is not among them and goes under All
        // Models.
        QCOMPARE(pickerTexts(section->picker()),
                 (QStringList{"None selected", "Recommended", "qwen3.5:9b", "llama4:8b", "All Models", "aya:8b"}));
        QVERIFY(shown(section->memoryGuide()));
        QVERIFY(!shown(section->unencryptedWarning()));
    }

    // A warning needs both an unencrypted connection and another machine. Loopback addresses pass
    // even over http, https passes anywhere, an address on the local network still counts as
    // elsewhere, and one without a scheme is treated like http.
    void unencryptedRemoteOllamaIsWarnedAbout_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("warned");
        QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:11434") << false;
        QTest::newRow("localhost") << QStringLiteral("http://localhost:11434/") << false;
        QTest::newRow("https elsewhere") << QStringLiteral("https://gpu.example.org") << false;
        QTest::newRow("http elsewhere") << QStringLiteral("http://192.168.1.20:11434") << true;
        QTest::newRow("no scheme elsewhere") << QStringLiteral("gpu.lan:11434") << true;
    }

    void unencryptedRemoteOllamaIsWarnedAbout()
    {
        QFETCH(QString, address);
        QFETCH(bool, warned);
        WindowFixture home(kWindowKeyring);
        home.settings.setProvider(LLMProvider::ollama);
        auto *section = home.open().page<IntelligenceTab>()->ollamaSection();
        section->addressField()->clear();
        // The address is typed key by key and the clock is not advanced, so the setting has to
        // follow the typing directly, unlike the API key with its pause.
        QTest::keyClicks(section->addressField(), address);
        // The comparison is exact: the closing slash of the localhost row stays, and no scheme is
        // added to "gpu.lan:11434".
        QCOMPARE(home.settings.ollamaBaseURL(), address); // stored as typed
        QCOMPARE(shown(section->unencryptedWarning()), warned);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included after it;
// without that include the program would not link.
BREVICANTO_TEST_MAIN(TestSettingsWindow)
#include "TestSettingsWindow.moc"
