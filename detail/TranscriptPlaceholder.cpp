/*
 * Configures a label that wraps to its width and shows markup characters literally instead of
 * formatting them.
 */
#include "detail/TranscriptPlaceholder.h"

#include "design/MenuFont.h"

TranscriptPlaceholder::TranscriptPlaceholder(const QString &text, QWidget *parent)
    : MenuLabel(text, MenuFont::system(12), PLColorToken::ink4Text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(0, kTopPadding, 0, 0);
}
