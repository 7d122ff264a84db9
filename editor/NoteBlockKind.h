#pragma once

#include "model/EnumStrings.h"

// The kind of a paragraph of the notes, kept on the paragraph's block format
// as its stored string.
enum class NoteBlockKind { body, h1, h2, bullet, numbered };

inline constexpr EnumStrings<NoteBlockKind, 5> kNoteBlockKindStrings{{{
    {NoteBlockKind::body, "body"},
    {NoteBlockKind::h1, "h1"},
    {NoteBlockKind::h2, "h2"},
    {NoteBlockKind::bullet, "bullet"},
    {NoteBlockKind::numbered, "numbered"},
}}};

inline QString toRawString(NoteBlockKind kind)
{
    return kNoteBlockKindStrings.toString(kind);
}

// Nothing for any other text; readers then treat the paragraph as body.
inline std::optional<NoteBlockKind> noteBlockKindFromString(QStringView text)
{
    return kNoteBlockKindStrings.fromString(text);
}

inline bool isListKind(NoteBlockKind kind)
{
    return kind == NoteBlockKind::bullet || kind == NoteBlockKind::numbered;
}

inline bool isHeadingKind(NoteBlockKind kind)
{
    return kind == NoteBlockKind::h1 || kind == NoteBlockKind::h2;
}
