#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <concepts>

// Writes compact JSON with members in the order they are written.
// QJsonObject sorts its keys, which peers that read bodies field by field in
// a fixed order (and tests that compare bytes) cannot accept.
//
// Strings are written as UTF-8 with only the escapes JSON requires: quote,
// backslash and control characters (short forms where JSON has one).
// Numbers use the shortest text that reads back to the same double.
class OrderedJsonWriter {
public:
    OrderedJsonWriter &beginObject();
    OrderedJsonWriter &endObject();
    OrderedJsonWriter &beginArray();
    OrderedJsonWriter &endArray();

    // Names the next member of the current object.
    OrderedJsonWriter &key(QStringView name);

    OrderedJsonWriter &value(QStringView text);
    OrderedJsonWriter &value(const char *text) { return value(QString::fromUtf8(text)); }
    OrderedJsonWriter &value(double number);
    OrderedJsonWriter &value(int number) { return value(static_cast<qint64>(number)); }
    OrderedJsonWriter &value(qint64 number);
    // Only a real bool: a string literal must not convert to true.
    template <typename B>
        requires std::same_as<B, bool>
    OrderedJsonWriter &value(B flag)
    {
        return boolean(flag);
    }
    OrderedJsonWriter &boolean(bool flag);
    OrderedJsonWriter &null();
    // A value already written as compact JSON (a schema), taken as it is.
    OrderedJsonWriter &raw(const QByteArray &json);

    // The document written so far. Every object and array must be closed.
    QByteArray bytes() const;

    static QByteArray quoted(QStringView text);

private:
    void beforeValue();

    QByteArray m_out;
    // One entry per open container: whether it already holds an element.
    QList<bool> m_hasElements;
    bool m_afterKey = false;
};
