#pragma once

#include <QList>
#include <QStringView>
#include <QLatin1StringView>

#include <deque>
#include <string_view>
#include <string>
#include <vector>

class QIODevice;
class QJsonValue;

// Writes a list of records as the text of a library file, straight to a
// device, without building a document first: the same bytes as
// QJsonDocument(array).toJson(QJsonDocument::Indented) (members sorted by
// key, four-space indentation, Qt's number and string forms), so a file
// reads back alike whichever wrote it. At most one record's text is held
// in memory beside a small write buffer.
//
// Records write their fields with writeJson(JsonRecordWriter &) straight
// into the one buffer, nested objects included; each object keeps where its
// members start, per depth, and when it ends puts them in key order in place
// (nothing to do when they came in that order, as the large records write
// them).
class JsonRecordStream
{
public:
    // Writes "[", the records, "]"; false when the device refused bytes.
    // Defined beside JsonRecordWriter, which the records write with.
    template <typename T>
    static bool writeArray(const QList<T> &records, QIODevice &out);

    // One object member's text in the buffer: its indentation, "key": value
    // (the key, for sorting).
    struct Member {
        std::string_view key; // UTF-8
        size_t start = 0;
        size_t end = 0;
    };
    // The members of the object being written at `depth`.
    struct Level {
        std::vector<Member> members;
        // Whether each key came after the one before it.
        bool sorted = true;
        // The keys of members that are not the record's own (UTF-8).
        std::deque<std::string> ownedKeys;
    };
    Level &level(int depth);
    // The text being written: the records not yet handed to the device.
    std::string &buffer() { return m_buffer; }
    // Puts the members of the object whose text runs from `start` to the
    // buffer's end in key order, joined by ",\n".
    void sortMembers(Level &level, size_t start);

    static void appendQuoted(std::string &out, QStringView text);
    static void appendLatin1Quoted(std::string &out, QLatin1StringView text);
    // Finite numbers as QJsonDocument writes them: whole numbers up to 2^53
    // in full, others in the shorter of the fixed and exponent forms.
    static void appendNumber(std::string &out, double value);
    static void appendInteger(std::string &out, qint64 value);
    static void appendIndent(std::string &out, int indent) { out.append(size_t(indent) * 4, ' '); }
    // Any JSON value as QJsonDocument writes it, nested `indent` levels deep.
    static void appendValue(std::string &out, const QJsonValue &value, int indent);

    static void beginList(std::string &out) { out += "[\n"; }
    static void beginElement(std::string &out, int indent) { appendIndent(out, indent); }
    static void endElement(std::string &out, bool last) { out += last ? "\n" : ",\n"; }
    static void endList(std::string &out, int indent)
    {
        appendIndent(out, indent);
        out += ']';
    }

private:
    explicit JsonRecordStream(QIODevice &out) : m_out(out) {}
    // Writes the buffer out once it holds `atLeast` bytes.
    bool flush(size_t atLeast);

    QIODevice &m_out;
    std::string m_buffer;
    // An object's text while its members are put in order.
    std::string m_unsorted;
    // A deque: the text of a level stays where it is while deeper ones are added.
    std::deque<Level> m_levels;
};
