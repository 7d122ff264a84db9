#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QList>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// One folder of the library's folder tree. Folders nest through parentId;
// nothing ties parentId (or a meeting's folderId) to an existing folder.
struct MeetingFolder {
    QString id;
    QString name;
    // Index into the six-colour palette.
    int colorIndex = 0;
    // Name of the folder's icon symbol.
    QString icon = QStringLiteral("folder.fill");
    // Absent for a folder at the top of the tree.
    std::optional<QString> parentId;
    // Members this version does not know, written back as they were read.
    QJsonObject unknownFields;

    bool operator==(const MeetingFolder &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<MeetingFolder> fromJson(const JsonField &value);

    // The five folders a library starts with, in display order.
    static const QList<MeetingFolder> &defaults();
};

size_t qHash(const MeetingFolder &value, size_t seed = 0);
