/*
 * Offers to add the Brevicanto extension to Claude Desktop and shows whether the app and the
 * extension bundle were found. What is on screen comes from ClaudeDesktopConnector: showing the
 * page asks it to refresh, the button asks it to install, and its two change signals lead to
 * follow(), which repaints the status lines, the button and the error text. The onboarding state
 * is used only for moving back and on, so the step can be passed whatever the connector reports.
 */
#include "onboarding/OnbStepAssistant.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbBullet.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnbWebLinks.h"
#include "onboarding/OnboardingState.h"

namespace {

// A status line: a mark and a wrapping text.
QHBoxLayout *statusLine(MenuSymbol **mark, MenuLabel **text, QWidget *parent)
{
    // Returned without a parent; the caller's addLayout() takes it over, while the mark and the
    // label belong to the given parent. Both are handed out through the pointers so follow() can
    // change them later.
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    *mark = new MenuSymbol(QStringLiteral("circle"), 12, PLColorToken::ink3, QSize(14, 14), parent);
    line->addWidget(*mark, 0, Qt::AlignTop);
    *text = new MenuLabel({}, MenuFont::system(12), PLColorToken::ink2, parent);
    (*text)->setWordWrap(true);
    // The stretch gives the text the rest of the width to wrap in, and the mark stays beside its
    // first line.
    line->addWidget(*text, 1);
    return line;
}

// Symbol and tint change together. Not found gives the same circle in ink3 that statusLine()
// starts with, so a missing item looks neutral and not like an error.
void showFound(MenuSymbol *mark, bool found)
{
    mark->setSymbol(found ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    mark->setTint(found ? PLColorToken::ok : PLColorToken::ink3);
}

} // namespace

QString OnbStepAssistant::appLine(bool found)
{
    if (found)
        return QStringLiteral("Claude Desktop found");
    // Only host and path are shown, which drops the scheme and any query. Taking them from the
    // link constant keeps the text in step with the address.
    const QUrl page(OnbWebLinks::kClaudeDownload);
    return QStringLiteral("Claude Desktop not found \u2014 install it from ") + page.host() + page.path();
}

// The message is recognised by its full text, so it has to match bundleNotFoundMessage() exactly.
// Other errors pass through unchanged, and so does an empty one, which follow() relies on to hide
// the label.
QString OnbStepAssistant::errorText(const QString &connectorError)
{
    // The connector's own text sends the user to the file chooser below it on
    // the settings page; this page has none.
    if (connectorError == ClaudeDesktopConnector::bundleNotFoundMessage())
        return QStringLiteral("The Brevicanto extension wasn't found in this build. Choose the .mcpb file in "
                              "Settings \u2192 Assistant, or reinstall the app.");
    return connectorError;
}

QString OnbStepAssistant::bundleLine(bool found)
{
    return found ? QStringLiteral("Brevicanto extension ready")
                 : QStringLiteral("Extension not available in this build \u2014 add it later from Settings \u2192 "
                                  "Assistant");
}

// The connector is kept as a reference and must outlive the page; the state is needed only by the
// callbacks of Back and Continue.
OnbStepAssistant::OnbStepAssistant(OnboardingState &state, ClaudeDesktopConnector &connector, QWidget *parent)
    : QWidget(parent), m_connector(connector)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    // The empty callback makes this card a plain frame, unlike the cards in the notes step that
    // can be chosen.
    auto *card = new OnbCard(false, {}, content);
    card->setAccessibleName(QStringLiteral("How it works"));
    card->contentLayout()->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new MenuLabel(QStringLiteral("How it works"), MenuFont::system(13, QFont::DemiBold),
                                  PLColorToken::ink1, card));
    head->addStretch(1);
    head->addWidget(new OnbTag(QStringLiteral("Optional"), OnbTag::Tone::soft, card));
    card->contentLayout()->addLayout(head);
    for (const QString &line :
         {QStringLiteral("One click installs a local extension \u2014 Claude runs it on its own bundled runtime, "
                         "nothing to set up."),
          QStringLiteral("Claude reads your summaries, decisions, action items and attendees \u2014 full transcripts "
                         "only when a question needs them."),
          QStringLiteral("The extension itself makes no network calls. (What you ask Claude to read is sent to "
                         "Anthropic by Claude Desktop to answer you.)")})
        card->contentLayout()->addWidget(new OnbBullet(line, card));
    stack->addWidget(card);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(8);
    lines->addLayout(statusLine(&m_appMark, &m_appText, content));
    lines->addLayout(statusLine(&m_bundleMark, &m_bundleText, content));
    stack->addLayout(lines);

    auto *add = new QVBoxLayout;
    add->setContentsMargins(0, 6, 0, 0);
    add->setSpacing(10);
    // Nothing is returned to the button: success or failure shows up through the connector's
    // signals and follow().
    m_add = new OnbPrimaryButton(QStringLiteral("Add to Claude"), {QStringLiteral("puzzlepiece.extension")},
                                 [this] { m_connector.install(); }, content);
    m_add->setObjectName(QStringLiteral("addToClaude"));
    add->addWidget(m_add, 0, Qt::AlignHCenter);
    auto *hint = new MenuLabel(QStringLiteral("Opens Claude Desktop to confirm the install. Come back here and press "
                                              "Continue when you\u2019re done \u2014 or skip it and add Brevicanto "
                                              "later from Settings \u2192 Assistant."),
                               MenuFont::system(11), PLColorToken::ink3Text, content);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setMaximumWidth(380);
    hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred between stretches, it wraps at its own width.
    auto *hintLine = new QHBoxLayout;
    hintLine->addStretch(1);
    hintLine->addWidget(hint);
    hintLine->addStretch(1);
    add->addLayout(hintLine);
    stack->addLayout(add);

    // Created empty and hidden by follow() while there is no error, so it takes no room in the
    // stack.
    m_error = new MenuLabel({}, MenuFont::system(12), PLColorToken::recText, content);
    m_error->setObjectName(QStringLiteral("assistantError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_error);

    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    // follow() never disables this button, which keeps the step optional: the user can go on
    // without the extension.
    m_next = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")},
                                  [&state] { state.next(); });
    m_next->setObjectName(QStringLiteral("onboardingContinue"));
    m_body = new OnbBody(
        {OnboardingState::stepCaption(OnboardingState::Step::assistant, QStringLiteral("Claude")),
         QStringLiteral("Ask Claude about your meetings"),
         QStringLiteral("Add Brevicanto to Claude Desktop and, after your first recording, ask Claude things like "
                        "\u201cwhat did we decide about pricing across my Acme calls?\u201d \u2014 answered from "
                        "notes that stay on this computer.")},
        content,
        {OnbBody::footerNote(QStringLiteral("lock.shield"),
                             QStringLiteral("Read-only \u00b7 runs on this computer \u00b7 you can also add it later "
                                            "in Settings."))},
        {back, m_next}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // State and error have separate signals, as one can change without the other. If both fire,
    // follow() simply runs twice with the current values.
    connect(&m_connector, &ClaudeDesktopConnector::stateChanged, this, &OnbStepAssistant::follow);
    connect(&m_connector, &ClaudeDesktopConnector::lastErrorChanged, this, &OnbStepAssistant::follow);
    // Paints what the connector already knows; a fresh look is taken when the page is shown.
    follow();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and are left out. Only a show made by the program refreshes the connector, and what
// that finds reaches the page through stateChanged.
void OnbStepAssistant::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Claude Desktop or the bundle may have come or gone since the step was last shown.
    if (!event->spontaneous())
        m_connector.refresh();
}

void OnbStepAssistant::follow()
{
    // One copy serves both lines, so each mark and its text describe the same moment.
    const ClaudeDesktopConnector::State found = m_connector.state();
    showFound(m_appMark, found.claudeInstalled);
    m_appText->setText(appLine(found.claudeInstalled));
    showFound(m_bundleMark, found.bundlePath.has_value());
    m_bundleText->setText(bundleLine(found.bundlePath.has_value()));
    // Asked of the connector and not worked out from the two marks, so the rule for when an
    // install is possible stays in one place.
    const bool canAdd = m_connector.canInstall();
    // A press that finds the bundle gone disables the button it came from:
    // focus moves on to Continue, never to Back, so Return keeps going forward.
    if (!canAdd && window()->focusWidget() == m_add)
        m_next->setFocus(Qt::OtherFocusReason);
    // Has to come after the focus check: Qt moves the focus away from a widget as it is disabled,
    // and m_add would no longer be found as its holder. Asking the window for its focus widget
    // also works while Claude Desktop is in front, when hasFocus() would be false.
    m_add->setDisabled(!canAdd);
    // Read again on each pass, so an error the connector has cleared disappears from the page too.
    const QString error = errorText(m_connector.lastErrorOrEmpty());
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}
