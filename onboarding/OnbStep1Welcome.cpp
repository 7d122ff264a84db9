/*
 * Builds the static welcome page. welcomeContent() stacks a heading, two fact cards from
 * factCard() and a note on the time needed, and the constructor hands that widget to an OnbBody
 * together with the continue button. Nothing here follows later changes of the state: the one link
 * back is the button, whose click calls next() on the shared OnboardingState.
 */
#include "onboarding/OnbStep1Welcome.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbBrandMark.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbSurface.h"
#include "onboarding/OnboardingState.h"

namespace {

// Returns a card without a parent; the layout it is added to gives it one once that layout belongs
// to a widget. The labels and the symbol are children of the card and go with it.
QWidget *factCard(const QString &symbol, const QString &title, const QString &text)
{
    auto *card = new OnbSurface({8, PLColorToken::bgElevated, PLColorToken::line1, 0.5, true});
    card->setAccessibleName(title);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 15);
    column->setSpacing(6);
    column->addWidget(new MenuSymbol(symbol, 16, PLColorToken::ink2, QSize(20, 20), card));
    column->addWidget(new MenuLabel(title, MenuFont::system(14, QFont::DemiBold, -0.14), PLColorToken::ink1, card));
    auto *body = new MenuLabel(text, MenuFont::system(12), PLColorToken::ink3Text, card);
    body->setWordWrap(true);
    column->addWidget(body);
    // Takes up spare height, so when the cards end up equally tall the shorter text stays at the
    // top instead of spreading out.
    column->addStretch(1);
    return card;
}

// Also returned without a parent, for the constructor to pass on. Nested layouts are filled first
// and then added to the stack, at which point Qt moves their widgets under `content`.
QWidget *welcomeContent()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(22);
    heading->addWidget(new OnbBrandMark(content), 0, Qt::AlignVCenter);
    auto *words = new QVBoxLayout;
    words->setSpacing(8);
    words->addWidget(new MenuLabel(QStringLiteral("Welcome to Brevicanto."),
                                   MenuFont::system(32, QFont::DemiBold, -0.32), PLColorToken::ink1, content));
    QFont subtitleFont = MenuFont::system(17);
    subtitleFont.setItalic(true);
    auto *subtitle = new MenuLabel(QStringLiteral("Meeting notes that never leave your computer."), subtitleFont,
                                   PLColorToken::ink2, content);
    subtitle->setMaximumWidth(460);
    words->addWidget(subtitle);
    heading->addLayout(words);
    heading->addStretch(1);
    stack->addLayout(heading);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Both cards have stretch 1, so spare width is shared evenly between them whatever the length
    // of their texts.
    cards->addWidget(factCard(QStringLiteral("cpu"), QStringLiteral("100% on-device"),
                              QStringLiteral("Audio, transcript, summary \u2014 all processed locally. Nothing is "
                                             "uploaded.")), 1);
    cards->addWidget(factCard(QStringLiteral("key.slash"), QStringLiteral("No API keys"),
                              QStringLiteral("Transcription runs on a model we download for you. Notes run on your "
                                             "own Ollama.")), 1);
    stack->addLayout(cards);

    auto *note = new QHBoxLayout;
    note->setContentsMargins(0, 4, 0, 0);
    note->setSpacing(6);
    note->addWidget(new MenuSymbol(QStringLiteral("info.circle"), 11, PLColorToken::ink3, QSize(14, 14), content));
    note->addWidget(new MenuLabel(QStringLiteral("Takes about 2 minutes. You'll download one model and (optionally) "
                                                 "point at a local Ollama."),
                                  MenuFont::system(12), PLColorToken::ink3Text, content), 1);
    stack->addLayout(note);
    return content;
}

} // namespace

OnbStep1Welcome::OnbStep1Welcome(OnboardingState &state, QWidget *parent) : QWidget(parent)
{
    // The click handler keeps a reference to `state`, which must therefore outlive this page. The
    // empty first option means no symbol before the title; disabled and tint keep their defaults.
    m_continue = new OnbPrimaryButton(QStringLiteral("Let's set it up"), {{}, QStringLiteral("arrow.right")},
                                      [&state] { state.next(); });
    m_continue->setObjectName(QStringLiteral("onboardingContinue"));
    // The button has to exist by now because the body receives it in its list. The two strings
    // after the caption stay empty, as the content brings its own large heading.
    m_body = new OnbBody({OnboardingState::stepCaption(OnboardingState::Step::welcome), {}, {}}, welcomeContent(), {},
                         {m_continue}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
}
