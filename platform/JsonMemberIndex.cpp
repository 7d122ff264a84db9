/*
 * Copies the keys and values of a parsed object into arrays in one walk and answers member() from
 * them; for other objects it asks the JsonField it points to.
 */
#include "platform/JsonMemberIndex.h"

#include <simdjson.h>

#include <cstring>

JsonMemberIndex::JsonMemberIndex(const JsonField &object) : m_object(&object)
{
    m_count = object.memberCount();
    // 64 members still fill the arrays exactly; 65 leave m_indexed false.
    if (!object.m_parsed || m_count > kMaxMembers)
        return;
    simdjson::dom::object members;
    simdjson::dom::element element;
    std::memcpy(static_cast<void *>(&element), object.m_element, sizeof element);
    if (element.get_object().get(members) != simdjson::SUCCESS)
        return;
    qsizetype i = 0;
    for (const simdjson::dom::key_value_pair member : members) {
        m_keys[size_t(i)] = member.key.data();
        m_keySizes[size_t(i)] = member.key.size();
        std::memcpy(m_values[size_t(i)].data(), static_cast<const void *>(&member.value), JsonField::kElementSize);
        ++i;
    }
    m_count = i;
    m_indexed = true;
}

JsonField JsonMemberIndex::member(QLatin1StringView key) const
{
    if (!m_indexed)
        return m_object ? m_object->member(key) : JsonField();
    // Bytes are compared as they stand, so `key` should be ASCII: other Latin-1 characters take
    // two bytes in UTF-8.
    const size_t size = size_t(key.size());
    // From the end: the last of repeated keys wins.
    for (size_t i = size_t(m_count); i-- > 0;)
        if (m_keySizes[i] == size && std::memcmp(m_keys[i], key.data(), size) == 0)
            return JsonField::parsed(m_values[i].data());
    return {};
}
