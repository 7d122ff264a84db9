#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "audio/PcmBuffer.h"
#include "state/LiveTranscriptSegment.h"

// What recording control needs of a live transcriber. AppState makes one per
// recording through the factory it was given (AppState::setLiveTranscriberFactory),
// installs onSegment, starts it once system audio runs (the recording does
// not wait for it: a start that downloads the model first joins late and
// catches up), feeds it both recorders' blocks from the capture threads from
// the start on and stops it at the end of the recording before it is destroyed. The
// recording's stop does not wait for it either. Without a factory a recording simply has
// no live transcript.
class LiveTranscriber {
public:
    virtual ~LiveTranscriber() = default;

    // Starts transcribing in `locale` ("en-US"). `done` runs on the GUI thread
    // with none on success or the failure's description.
    virtual void start(const QString &locale, std::function<void(std::optional<QString>)> done) = 0;
    // One captured block, from a capture thread: microphone (`fromSystem`
    // false) or system audio (true). Must neither block nor allocate; does
    // nothing before start or after stop, and keeps what comes while starting.
    virtual void appendBuffer(const PcmBuffer &buffer, bool fromSystem) = 0;
    // Finishes the audio handed in and ends; `done` runs on the GUI thread.
    virtual void stop(std::function<void()> done) = 0;

    // Every new or revised segment, on the GUI thread.
    std::function<void(const LiveTranscriptSegment &)> onSegment;
    // While starting, when the speech model is being downloaded first: the
    // fraction on disk so far (0...1), on the GUI thread.
    std::function<void(double)> onModelDownloadProgress;
    // True once started when it decodes audio that waited for it, faster than
    // speech; false once it is level with the recording. On the GUI thread.
    std::function<void(bool)> onCatchingUp;
};
