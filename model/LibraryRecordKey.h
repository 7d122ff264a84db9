#pragma once

#include <QString>
#include <QUuid>

#include <type_traits>

// A library record's identifier as one text, however it was written: the
// key every load, merge and kept file finds a record by.
class LibraryRecordKey
{
public:
    // A record's identifier as the same text whatever case or braces it was written in.
    template <typename T>
    static QString keyOfId(const QString &text)
    {
        if constexpr (std::is_same_v<decltype(T::id), QUuid>) {
            const QUuid id = QUuid::fromString(text);
            return id.isNull() ? text : id.toString(QUuid::WithoutBraces);
        } else {
            return text;
        }
    }
    template <typename T>
    static QString keyOf(const T &record)
    {
        if constexpr (std::is_same_v<decltype(T::id), QUuid>)
            return record.id.toString(QUuid::WithoutBraces);
        else
            return record.id;
    }
};
