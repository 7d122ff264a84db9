#include "integrations/JsonArrayScanner.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

void JsonArrayScanner::endElement(const char *data, qsizetype segmentStart, qsizetype end)
{
    if (m_kind == Kind::object) {
        m_element.append(data + segmentStart, end - segmentStart);
        m_onObject(m_start, m_element);
        m_element.clear();
    }
    m_phase = Phase::afterElement;
}

bool JsonArrayScanner::feed(const char *data, qsizetype size)
{
    qsizetype segmentStart = 0; // where this feed's part of an object element begins
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        switch (m_phase) {
        case Phase::beforeArray:
            if (c == '[')
                m_phase = Phase::firstElement;
            else if (!isSpace(c))
                return false;
            continue;
        case Phase::firstElement:
        case Phase::nextElement:
            if (isSpace(c))
                continue;
            if (c == ']' && m_phase == Phase::firstElement) {
                m_phase = Phase::done;
                continue;
            }
            if (c == ',' || c == ']' || c == '}' || c == ':')
                return false;
            m_start = m_position + i;
            m_phase = Phase::inElement;
            m_inString = c == '"';
            m_escaped = false;
            m_kind = c == '{' ? Kind::object : c == '[' ? Kind::array : c == '"' ? Kind::string : Kind::scalar;
            m_depth = m_kind == Kind::object || m_kind == Kind::array ? 1 : 0;
            segmentStart = i;
            continue;
        case Phase::inElement:
            if (m_kind == Kind::scalar) {
                if (c == ',' || c == ']' || isSpace(c)) {
                    endElement(data, segmentStart, i);
                    --i; // read again after the element
                }
                continue;
            }
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"') {
                    m_inString = false;
                    if (m_depth == 0)
                        endElement(data, segmentStart, i + 1);
                }
                continue;
            }
            if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if (c == '}' || c == ']') {
                if (--m_depth == 0)
                    endElement(data, segmentStart, i + 1);
            }
            continue;
        case Phase::afterElement:
            if (c == ',')
                m_phase = Phase::nextElement;
            else if (c == ']')
                m_phase = Phase::done;
            else if (!isSpace(c))
                return false;
            continue;
        case Phase::done:
            if (!isSpace(c))
                return false;
            continue;
        }
    }
    if (m_phase == Phase::inElement && m_kind == Kind::object)
        m_element.append(data + segmentStart, size - segmentStart);
    m_position += size;
    return true;
}
