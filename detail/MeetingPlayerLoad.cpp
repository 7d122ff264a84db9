// MeetingPlayer's load work on a worker thread: which recordings make it into
// the mix, how loud each is, and the gains that match them.
#include "detail/MeetingPlayer.h"

#include "platform/AudioDecoder.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcMeetingPlayer)

namespace {
// The quieter track is raised toward the louder one by at most this much.
constexpr float kMaxGain = 8.0f;
// Tracks quieter than this are raised toward it even when none is louder.
constexpr float kMinTarget = 0.05f;
} // namespace

float MeetingPlayer::gainTarget(const std::vector<AddedTrack> &tracks)
{
    float target = kMinTarget;
    for (const AddedTrack &track : tracks)
        target = std::max(target, track.peak);
    return target;
}

PlaybackMix::Input MeetingPlayer::mixParameters(const AddedTrack &track, float target)
{
    const float gain = std::min(kMaxGain, target / std::max(track.peak, 0.001f));
    qCInfo(lcMeetingPlayer, "Mix gain isMic=%d peak=%f gain=%f", int(track.isMic), double(track.peak), double(gain));
    return {track.path, gain};
}

MeetingPlayer::LoadedTracks MeetingPlayer::loadTracks(const QStringList &paths, const QString &micPath,
                                                      const Superseded &superseded)
{
    LoadedTracks loaded;
    for (const QString &path : paths) {
        // Before each file, the first included: a load passed over while it
        // waited for a thread touches no file at all.
        if (superseded())
            return {};
        const QFileInfo file(path);
        const QByteArray name = file.fileName().toUtf8();
        if (!file.exists()) {
            qCWarning(lcMeetingPlayer, "Audio file missing: %s", name.constData());
            continue;
        }
        QString error;
        const auto decoder = AudioDecoder::open(path, &error);
        if (!decoder) {
            qCWarning(lcMeetingPlayer, "MeetingPlayer load track error for %s: %s", name.constData(), qPrintable(error));
            continue;
        }
        AddedTrack track;
        track.path = path;
        track.isMic = path == micPath;
        track.size = file.size();
        track.duration = decoder->info().durationSeconds;
        track.peak = measurePeak(*decoder, superseded).value_or(0.5f);
        if (superseded())
            return {};
        qCInfo(lcMeetingPlayer, "Added track: %s duration=%f size=%lld peak=%f isMic=%d", name.constData(),
               track.duration, track.size, double(track.peak), int(track.isMic));
        loaded.duration = std::max(loaded.duration, track.duration);
        loaded.tracks.push_back(track);
    }
    if (loaded.tracks.empty() || superseded())
        return {};

    const float target = gainTarget(loaded.tracks);
    std::vector<PlaybackMix::Input> inputs;
    for (const AddedTrack &track : loaded.tracks)
        inputs.push_back(mixParameters(track, target));
    QString error;
    loaded.mix = PlaybackMix::open(inputs, &error);
    if (!loaded.mix)
        qCWarning(lcMeetingPlayer, "Could not open the recordings for playback: %s", qPrintable(error));
    return loaded;
}
