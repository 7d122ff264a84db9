#include "platform/TrackRepair.h"

#include <QFileInfo>

#include "platform/AudioDecoder.h"
#include "platform/FragmentedMp4.h"

TrackRepair::Result TrackRepair::repair(const QString &path)
{
    Result result;
    result.bytesBefore = result.bytesAfter = QFileInfo(path).size();
    // The decoder reads only the complete fragments of exactly such a file:
    // it tells whether FFmpeg refused the whole and what the cut would play.
    const std::optional<AudioFileInfo> info = AudioDecoder::probe(path);
    if (!info || !info->completeFragmentBytes || info->frameCount <= 0)
        return result;
    if (!FragmentedMp4::cutBackToCompleteFragments(path, &result.error)) {
        if (!result.error.isEmpty())
            result.outcome = Outcome::failed;
        return result;
    }
    result.outcome = Outcome::cutBack;
    result.bytesAfter = QFileInfo(path).size();
    return result;
}

bool TrackRepair::holdsNoAudio(const QString &path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    if (file.size() == 0)
        return true;
    const std::optional<FragmentedMp4::Layout> layout = FragmentedMp4::scan(path);
    return layout && !layout->mediaBegun;
}
