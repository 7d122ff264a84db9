#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

// The fragments of a fragmented MP4 file (ftyp, moov, then moof + mdat pairs,
// maybe an mfra at the end), found by walking its top-level box headers.
//
// A recording cut short (a full disk, a kill, a power cut) can end anywhere,
// and FFmpeg refuses the whole file when it ends inside a moof. Everything up
// to the end of the last complete fragment is still a whole file.
class FragmentedMp4 {
public:
    struct Layout {
        int64_t size = 0;           // bytes in the file
        // Bytes up to the end of the last box that is complete together with
        // what it needs: a moof only counts with its whole mdat after it.
        int64_t completeLength = 0;
        // A moof box begins (whole or not): the file is made of fragments.
        bool fragmented = false;
        // A moof or an mdat box begins (whole or not): the file has more
        // than its header, some audio or the start of it.
        bool mediaBegun = false;
        bool cutShort() const { return completeLength < size; }
    };

    // The layout of an MP4 file (one that starts with an ftyp box); none for
    // any other file, or one whose box headers make no sense (nothing to
    // cut back then: it is not ours to shorten).
    static std::optional<Layout> scan(QIODevice &file);
    static std::optional<Layout> scan(const QString &path);

    // Cuts a file that ends inside a fragment back to the end of its last
    // complete one; shrinking a file needs no free space. Returns whether it
    // was cut; false (and `*error`, when something went wrong) otherwise.
    static bool cutBackToCompleteFragments(const QString &path, QString *error = nullptr);
};
