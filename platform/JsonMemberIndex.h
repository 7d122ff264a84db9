#pragma once

#include <QLatin1StringView>

#include "platform/JsonField.h"

#include <array>
#include <cstddef>

// The members of one JSON object, found once, for reading many of them by
// key. A record's reader asks for each of its fields in turn; finding each
// by walking the whole object (as JsonField::member does) costs the square
// of the number of members, and the records of a large library are read
// millions of times. Reads as JsonField::member: the last of repeated keys
// wins, a missing member is undefined. The object, and the parsed document
// behind it, must outlive the index.
class JsonMemberIndex
{
public:
    // An index of nothing: every member is undefined.
    JsonMemberIndex() = default;
    explicit JsonMemberIndex(const JsonField &object);

    JsonField member(QLatin1StringView key) const;
    // The number of members, repeated keys counted each time; 0 for no object.
    qsizetype count() const { return m_count; }

private:
    // Objects with more members than this (a hand edit, a newer version's
    // many fields) are looked up member by member.
    static constexpr qsizetype kMaxMembers = 64;

    const JsonField *m_object = nullptr;
    qsizetype m_count = 0;
    // Only for a parsed object within the limit: its keys (UTF-8) and
    // values, in the object's order. Left uninitialised: an index is made
    // for every record read.
    bool m_indexed = false;
    std::array<const char *, kMaxMembers> m_keys;
    std::array<std::size_t, kMaxMembers> m_keySizes;
    alignas(8) std::array<std::array<unsigned char, JsonField::kElementSize>, kMaxMembers> m_values;
};
