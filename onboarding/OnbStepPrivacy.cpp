/*
 * Builds the opt-in page once, in the constructor; after that only signals act on it. A flip of
 * the switch goes to AppSettings, and the settings' change signal sets the switch again, so a
 * change made elsewhere shows here too. Back and Continue call straight into OnboardingState and
 * leave the setting alone. The card and the comparison are stacked in one content widget, which
 * goes to an OnbBody together with the headings, the footer and the buttons.
 */
#include "onboarding/OnbStepPrivacy.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbBullet.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbSurface.h"
#include "design/PLSwitch.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnbWebLinks.h"
#include "onboarding/OnboardingState.h"
#include "design/SettingsLinkButton.h"

namespace {

// Used for the card's title, its accessible name and the switch, so that the three keep the same
// wording.
const QString kOptInTitle = QStringLiteral("Share anonymous usage statistics");

// One side of the comparison: a tag and its caption over three lines.
QWidget *side(const QString &tag, OnbTag::Tone tone, const QString &caption, const QStringList &lines)
{
    auto *column = new QWidget;
    // Ignoring the width hint lets the two equally stretched columns come out the same width
    // whatever their texts: in 528 points with 28 between them, each gets (528 - 28) / 2 = 250.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new OnbTag(tag, tone, column));
    head->addWidget(new MenuLabel(caption, MenuFont::system(11), PLColorToken::ink3Text, column));
    // Takes up the spare width, so the tag and caption stay together at the left.
    head->addStretch(1);
    stack->addLayout(head);
    for (const QString &line : lines)
        stack->addWidget(new OnbBullet(line, column));
    // Joins the two for a screen reader, for example "Sent if you turn it on".
    column->setAccessibleName(tag + u' ' + caption);
    return column;
}

} // namespace

// The button handlers hold `state` by reference, so it has to outlive this page.
OnbStepPrivacy::OnbStepPrivacy(OnboardingState &state, AppSettings &settings, QWidget *parent) : QWidget(parent)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    // Only the switch changes the setting; the card itself takes no clicks.
    m_card = new OnbCard(false, {}, content);
    m_card->setAccessibleName(kOptInTitle);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *tile = new OnbSurface({8, PLColorToken::bgSunken, PLColorToken::bgSunken, 0, false}, m_card);
    tile->setFixedSize(32, 32);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // An 18-point symbol box centred in the 32-point tile leaves 7 points on each side.
    tileLayout->addWidget(new MenuSymbol(QStringLiteral("chart.bar.xaxis"), 15, PLColorToken::ink2, QSize(18, 18), tile),
                          0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(new MenuLabel(kOptInTitle, MenuFont::system(13.5, QFont::DemiBold), PLColorToken::ink1, m_card));
    auto *detail = new MenuLabel(QStringLiteral("Off by default. Sent about once a day if on. No account, no "
                                                "profile \u2014 just counts."),
                                 MenuFont::system(12), PLColorToken::ink3Text, m_card);
    detail->setWordWrap(true);
    words->addWidget(detail);
    // The words get all the spare width: the detail text wraps inside it and the switch stays at
    // the right edge.
    row->addLayout(words, 1);
    // Comes on top of the row's own spacing, so the words and the switch are 14 + 8 = 22 points
    // apart.
    row->addSpacing(8);
    m_switch = new PLSwitch(kOptInTitle, m_card);
    m_switch->setObjectName(QStringLiteral("analyticsOptIn"));
    // Set before `toggled` is connected below, so that showing the stored value doesn't write it
    // back to the settings.
    m_switch->setChecked(settings.analyticsOptIn());
    row->addWidget(m_switch, 0, Qt::AlignTop);
    m_card->contentLayout()->addLayout(row);
    stack->addWidget(m_card);

    // The two sides are made without a parent; they get `content` as theirs when this layout is
    // added to the stack.
    auto *comparison = new QHBoxLayout;
    comparison->setSpacing(28);
    comparison->addWidget(side(QStringLiteral("Sent"), OnbTag::Tone::ok, QStringLiteral("if you turn it on"),
                               {QStringLiteral("A random install ID \u2014 not your name, e-mail, or computer"),
                                QStringLiteral("How many meetings, total minutes, notes generated"),
                                QStringLiteral("App version, system version, which engine you chose")}),
                          1, Qt::AlignTop);
    comparison->addWidget(side(QStringLiteral("Never"), OnbTag::Tone::warn, QStringLiteral("on any setting"),
                               {QStringLiteral("Meeting audio, transcripts, or note text"),
                                QStringLiteral("Meeting titles, file names, or calendar contacts"),
                                QStringLiteral("Anything that could identify you")}),
                          1, Qt::AlignTop);
    stack->addLayout(comparison);

    // The footer and navigation buttons are made before the body because its constructor takes
    // them as arguments.
    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    auto *next = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")},
                                      [&state] { state.next(); });
    next->setObjectName(QStringLiteral("onboardingContinue"));
    m_policy = new SettingsLinkButton(QStringLiteral("Read the full policy"),
                                      {11, QFont::Normal, PLColorToken::ink2, true, std::nullopt});
    m_policy->setObjectName(QStringLiteral("privacyPolicy"));
    connect(m_policy, &QAbstractButton::clicked, this, [] { OnbWebLinks::open(OnbWebLinks::privacyPolicy()); });
    m_body = new OnbBody(
        {OnboardingState::stepCaption(OnboardingState::Step::privacy, QStringLiteral("Privacy")),
         QStringLiteral("Help shape Brevicanto."),
         QStringLiteral("Brevicanto is private by default \u2014 your meetings never leave this computer. You can "
                        "optionally share anonymous usage stats so we can see what's working and what to fix "
                        "next.")},
        content,
        {OnbBody::footerNote(QStringLiteral("lock.shield"),
                             QStringLiteral("Change this any time in Settings \u2192 Privacy.")),
         m_policy},
        {back, next}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // The setting is written at once; the switch shows what it holds.
    connect(m_switch, &QAbstractButton::toggled, &settings, &AppSettings::setAnalyticsOptIn);
    // This can't loop. A click emits toggled(true), the setting is written, and its change signal
    // calls setChecked(true), which is silent because QAbstractButton emits `toggled` only when
    // the state really changes. With `this` as the context, the connection ends with the page.
    connect(&settings, &AppSettings::analyticsOptInChanged, this,
            [this, &settings] { m_switch->setChecked(settings.analyticsOptIn()); });
}
