/*
 * Stacks a title and a slightly smaller line of text in a column.
 */
#include "detail/TranscriptEmptyState.h"

#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"

TranscriptEmptyState::TranscriptEmptyState(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new MenuLabel(QString::fromUtf8(kTitle), MenuFont::system(13, QFont::Medium), PLColorToken::ink3Text,
                                    this));
    auto *body = new MenuLabel(QString::fromUtf8(kBody), MenuFont::system(12), PLColorToken::ink4Text, this);
    // Wrapping lets the sentence break in a narrow panel instead of demanding its full width.
    body->setWordWrap(true);
    column->addWidget(body);
}
