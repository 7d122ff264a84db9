#include "platform/OrderedJsonWriter.h"

#include <charconv>
#include <cmath>

OrderedJsonWriter &OrderedJsonWriter::beginObject()
{
    beforeValue();
    m_out += '{';
    m_hasElements.append(false);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::endObject()
{
    Q_ASSERT(!m_hasElements.isEmpty() && !m_afterKey);
    m_hasElements.removeLast();
    m_out += '}';
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::beginArray()
{
    beforeValue();
    m_out += '[';
    m_hasElements.append(false);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::endArray()
{
    Q_ASSERT(!m_hasElements.isEmpty());
    m_hasElements.removeLast();
    m_out += ']';
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::key(QStringView name)
{
    Q_ASSERT(!m_hasElements.isEmpty() && !m_afterKey);
    if (m_hasElements.last())
        m_out += ',';
    m_hasElements.last() = true;
    m_out += quoted(name);
    m_out += ':';
    m_afterKey = true;
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::value(QStringView text)
{
    beforeValue();
    m_out += quoted(text);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::value(double number)
{
    beforeValue();
    // JSON has no NaN or infinity; writing null keeps the document valid.
    if (!std::isfinite(number)) {
        m_out += "null";
        return *this;
    }
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    Q_ASSERT(ec == std::errc());
    m_out.append(buffer, end - buffer);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::value(qint64 number)
{
    beforeValue();
    m_out += QByteArray::number(number);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::boolean(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::null()
{
    beforeValue();
    m_out += "null";
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::raw(const QByteArray &json)
{
    beforeValue();
    m_out += json;
    return *this;
}

QByteArray OrderedJsonWriter::bytes() const
{
    Q_ASSERT(m_hasElements.isEmpty());
    return m_out;
}

void OrderedJsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasElements.isEmpty()) {
        if (m_hasElements.last())
            m_out += ',';
        m_hasElements.last() = true;
    }
}

QByteArray OrderedJsonWriter::quoted(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}
