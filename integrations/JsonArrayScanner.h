#pragma once

#include <QByteArray>

#include <functional>

// Finds the elements of a JSON array whose bytes arrive in pieces, without
// parsing them: strings (and their escapes) and nesting are followed, nothing
// else is checked. Each object element is handed on with its bytes and where
// it starts, so a large file is read one record at a time; elements that are
// no object are passed over.
class JsonArrayScanner
{
public:
    using ObjectFound = std::function<void(qint64 offset, const QByteArray &bytes)>;

    explicit JsonArrayScanner(ObjectFound onObject) : m_onObject(std::move(onObject)) {}

    // The next bytes. False once they cannot be (part of) one JSON array.
    bool feed(const char *data, qsizetype size);
    // Whether the array was closed (and only white space followed).
    bool finished() const { return m_phase == Phase::done; }

private:
    enum class Phase { beforeArray, firstElement, nextElement, inElement, afterElement, done };
    enum class Kind { object, array, string, scalar };

    // Ends the element; `end` is one past its last byte in `data`.
    void endElement(const char *data, qsizetype segmentStart, qsizetype end);

    ObjectFound m_onObject;
    Phase m_phase = Phase::beforeArray;
    Kind m_kind = Kind::scalar;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    qint64 m_position = 0; // of the first byte of the next feed
    qint64 m_start = 0;    // of the element being read
    QByteArray m_element;  // the object's bytes read before this feed
};
