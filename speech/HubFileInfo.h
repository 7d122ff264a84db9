#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the model hub publishes about one file of a repository: its size and
// a digest of its content. Large files are stored in LFS, whose listing gives
// their SHA-256; small files are plain git objects, listed with their git blob
// id (the SHA-1 of "blob <size>\0" and the content).
struct HubFileInfo
{
    qint64 size = -1;
    QByteArray sha256Hex;  // lower-case hex; empty when the hub lists none
    QByteArray gitBlobHex; // lower-case hex, for a file outside LFS; empty otherwise

    // Whether the listing gives a digest to check the downloaded file against.
    bool hasDigest() const { return !sha256Hex.isEmpty() || !gitBlobHex.isEmpty(); }

    // Reads the hub's file listing of a repository revision (a JSON array of
    // {"path", "size", "oid", "lfs": {"oid", "size"}} objects) and picks
    // `fileName`. The "oid" of an LFS file names its pointer, not the
    // content, so it is never taken as the file's digest.
    static std::optional<HubFileInfo> fromTreeListing(const QByteArray &json, const QString &fileName);
};
