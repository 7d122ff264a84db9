/*
 * Drives SystemAudioRecorder's IO path with hand-built buffers and checks which samples reach the
 * writer, at which frame position, and how the counters move. Each test attaches a fake writer
 * with beginForTesting, pushes cycles by direct calls to handleIOCycle, then reads the appends the
 * fake has kept. Positions follow from the frames counted so far, except on cycles marked as a
 * stream start, where the clock decides.
 */
#include <QtTest>

#include <vector>

#include "audio/SystemAudioRecorder.h"
#include "platform/SampleWriter.h"
#include "support/TestMain.h"

namespace {

// Records what the IO path hands to its writer.
class FakeWriter : public SampleWriter {
public:
    // Position counts frames, not floats or bytes: the second 512-frame stereo block lands at 512
    // although 1024 floats came before it.
    struct Append {
        int64_t position;
        std::vector<float> samples;
    };
    // Tests may preset this. Unknown lets the first sound trigger startWriting, while a preset
    // Failed means it is never called.
    Status state = Status::Unknown;
    bool ready = true;
    bool accept = true;
    bool startFails = false;
    int starts = 0;
    std::vector<Append> appends;

    Status status() const override { return state; }
    // A failed start leaves the state at Failed, so a later status() call reports it and a test
    // can check that no second start follows.
    bool startWriting() override
    {
        ++starts;
        state = startFails ? Status::Failed : Status::Writing;
        return !startFails;
    }
    // The flag alone is not enough: until startWriting has succeeded the answer is false, whatever
    // a test sets.
    bool isReadyForMoreMediaData(int) const override { return ready && state == Status::Writing; }
    bool append(const float *samples, int frames, int64_t position) override
    {
        // A refusal leaves no entry, so it shows up only as a gap between the positions on either
        // side.
        if (!accept)
            return false;
        // Copied, so that comparisons made after the cycle do not depend on the caller's memory. A
        // frame is two floats, hence 512 frames copy 1024 values.
        appends.push_back({position, std::vector<float>(samples, samples + frames * 2)});
        return true;
    }
};

using IOBuffer = SystemAudioRecorder::IOBuffer;

// Interleaved stereo frames whose samples count up from `first`.
std::vector<float> ramp(int frames, float first = 1.0f)
{
    // Every sample differs from its neighbours, so a shift or a channel swap shows up in a
    // comparison. With the default start, 512 frames run from 1 to 1024 and contain no zero, so
    // the block counts as sound.
    std::vector<float> out(size_t(frames) * 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = first + float(i);
    return out;
}

void cycle(SystemAudioRecorder &recorder, const std::vector<float> &interleaved, bool streamStart = false)
{
    // The buffer only borrows the vector's storage for the length of the call. A 512-frame block
    // is 1024 floats, or 4096 bytes.
    const IOBuffer buffer{2, uint32_t(interleaved.size() * sizeof(float)), interleaved.data()};
    recorder.handleIOCycle(&buffer, 1, streamStart);
}

} // namespace

class TestSystemAudioIOPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void interleavedBlocksGetConsecutiveTimelinePositions()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {48000.0, 2, false});
        const std::vector<float> block = ramp(512);
        for (int i = 0; i < 3; ++i)
            cycle(recorder, block);
        QCOMPARE(writer.starts, 1);
        QCOMPARE(writer.appends.size(), size_t(3));
        QCOMPARE(writer.appends[0].position, 0);
        QCOMPARE(writer.appends[1].position, 512);
        QCOMPARE(writer.appends[2].position, 1024);
        QCOMPARE(writer.appends[2].samples, block);
        QCOMPARE(recorder.appendsAccepted(), 3);
        QCOMPARE(recorder.totalFrames(), 1536);
    }

    void frameCountsAndLayouts_data()
    {
        // Bytes are per buffer. An interleaved stereo frame takes 8 bytes, so 4096 bytes hold 512
        // frames; a planar buffer carries one channel at 4 bytes a frame, so 2048 bytes hold the
        // same 512.
        QTest::addColumn<bool>("nonInterleaved");
        QTest::addColumn<int>("bufferCount");
        QTest::addColumn<int>("bytesPerBuffer");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("layout");
        QTest::newRow("interleaved 4096 bytes") << false << 1 << 4096 << 512 << "copy";
        // 4099 / 8 is 512 with 3 bytes left over, and those 3 must not become a frame.
        QTest::newRow("interleaved 4099 bytes: tail ignored") << false << 1 << 4099 << 512 << "copy";
        QTest::newRow("two planar buffers") << true << 2 << 2048 << 512 << "interleave";
        QTest::newRow("planar flagged, one buffer") << true << 1 << 2048 << 512 << "first half";
    }
    void frameCountsAndLayouts()
    {
        QFETCH(bool, nonInterleaved);
        QFETCH(int, bufferCount);
        QFETCH(int, bytesPerBuffer);
        QFETCH(int, frames);
        QFETCH(QString, layout);
        // Sized up front, because the IO buffers keep raw pointers into these vectors.
        std::vector<std::vector<float>> data(bufferCount);
        std::vector<IOBuffer> buffers;
        for (int b = 0; b < bufferCount; ++b) {
            // Rounds up to whole floats so the declared byte count stays inside the allocation:
            // 4099 bytes need 1025 floats, or 4100 bytes.
            data[b].resize(size_t(bytesPerBuffer + 3) / 4);
            // The value tells both buffer and index: buffer 0 counts from 1, buffer 1 from 10001.
            for (size_t i = 0; i < data[b].size(); ++i)
                data[b][i] = float(b * 10000 + int(i) + 1);
            buffers.push_back({nonInterleaved ? 1 : 2, uint32_t(bytesPerBuffer), data[b].data()});
        }
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {48000.0, 2, nonInterleaved});
        recorder.handleIOCycle(buffers.data(), bufferCount, false);
        QCOMPARE(writer.appends.size(), size_t(1));
        const std::vector<float> &out = writer.appends[0].samples;
        QCOMPARE(int(out.size()), frames * 2);
        QCOMPARE(recorder.totalFrames(), frames);
        if (layout == QLatin1String("copy")) {
            QCOMPARE(out, std::vector<float>(data[0].begin(), data[0].begin() + frames * 2));
        } else if (layout == QLatin1String("interleave")) {
            QCOMPARE(out[0], 1.0f);     // left 0
            QCOMPARE(out[1], 10001.0f); // right 0
            QCOMPARE(out[2], 2.0f);     // left 1
            // The last sample is the right channel of frame 511: 10000 + 511 + 1.
            QCOMPARE(out[1023], 10512.0f);
        } else {
            // A lone planar buffer is copied as it is, not spread over both channels: its 512
            // samples fill the first half of the output and zeros fill the rest.
            QCOMPARE(out[0], 1.0f);
            QCOMPARE(out[511], 512.0f);
            QCOMPARE(out[512], 0.0f);
            QCOMPARE(out[1023], 0.0f);
        }
    }

    void malformedBuffersAreSkippedButCounted()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {48000.0, 2, false});
        const float sample[2] = {0.5f, 0.5f};
        const IOBuffer empty{2, 0, sample};
        // One byte short of a stereo float frame, so it holds zero whole frames.
        const IOBuffer shorterThanAFrame{2, 7, sample};
        // The size looks valid here; the null pointer alone has to stop the read.
        const IOBuffer noData{2, 4096, nullptr};
        recorder.handleIOCycle(&empty, 1, false);
        recorder.handleIOCycle(&shorterThanAFrame, 1, false);
        recorder.handleIOCycle(&noData, 1, false);
        recorder.handleIOCycle(nullptr, 0, false);
        // All four calls count as cycles, but the frame total stays at 0, so a skipped buffer does
        // not move the timeline.
        QCOMPARE(recorder.ioCycles(), 4);
        QVERIFY(writer.appends.empty());
        QCOMPARE(recorder.totalFrames(), 0);
    }

    void levelsEveryThirdCycleAndPcmEveryCycle()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {44100.0, 2, false});
        std::vector<int> levelCycles;
        int pcmCalls = 0;
        recorder.onAudioLevels.set([&](const float *samples, int frames, int channels) {
            // A failed comparison in here leaves only the lambda, so that cycle would also be
            // absent from levelCycles.
            QCOMPARE(frames, 512);
            QCOMPARE(channels, 2);
            QCOMPARE(samples[1], 2.0f);
            // The counter already includes the running cycle when the callback fires, which is why
            // the first report reads 3 and not 2.
            levelCycles.push_back(int(recorder.ioCycles()));
        });
        recorder.onPCMBuffer.set([&](const PcmBuffer &buffer) {
            QCOMPARE(buffer.frames, 512);
            QCOMPARE(buffer.channels, 2);
            QCOMPARE(buffer.sampleRate, 44100.0);
            QCOMPARE(buffer.samples[0], 1.0f);
            ++pcmCalls;
        });
        const std::vector<float> block = ramp(512);
        for (int i = 0; i < 9; ++i)
            cycle(recorder, block);
        QCOMPARE(levelCycles, (std::vector<int>{3, 6, 9}));
        QCOMPARE(pcmCalls, 9);

        // After the end only the cycle count moves, and the level callback is gone.
        recorder.endForTesting();
        QVERIFY(!recorder.onAudioLevels.isSet());
        // The PCM callback stays set after the end but is no longer called: the tenth cycle leaves
        // pcmCalls at 9.
        QVERIFY(recorder.onPCMBuffer.isSet());
        cycle(recorder, block);
        QCOMPARE(recorder.ioCycles(), 10);
        QCOMPARE(pcmCalls, 9);
    }

    void droppedBuffersLeaveSilenceOnTheTimeline()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {48000.0, 2, false});
        const std::vector<float> block = ramp(512);
        cycle(recorder, block);
        // A refused block still takes up its 512 frames, so later sound keeps its place in time.
        writer.accept = false; // refused
        cycle(recorder, block);
        writer.accept = true;
        writer.ready = false; // not ready
        cycle(recorder, block);
        writer.ready = true;
        recorder.handleHole(100); // frames the server lost
        cycle(recorder, block);
        QCOMPARE(writer.appends.size(), size_t(2));
        QCOMPARE(writer.appends[0].position, 0);
        // The first block covers 0 to 511, the refused one 512 to 1023, the unready one 1024 to
        // 1535 and the hole 1536 to 1635, so the next block begins at 1636.
        QCOMPARE(writer.appends[1].position, 3 * 512 + 100);
        QCOMPARE(recorder.appendsAccepted(), 2);
    }

    void silenceBeforeTheFirstSoundOnlyMovesTheTimeline()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        recorder.beginForTesting(&writer, {48000.0, 2, false});
        // 1024 floats are 512 stereo frames, so the two silent cycles below add up to 1024 frames.
        const std::vector<float> silence(1024, 0.0f);
        cycle(recorder, silence);
        cycle(recorder, silence);
        QCOMPARE(writer.starts, 0);
        QVERIFY(!recorder.sessionStarted());
        QCOMPARE(recorder.totalFrames(), 1024);
        cycle(recorder, ramp(512));
        QVERIFY(recorder.sessionStarted());
        QCOMPARE(writer.starts, 1);
        QCOMPARE(writer.appends.size(), size_t(1));
        // The first append starts at 1024, not 0, so the leading silence keeps its length without
        // being written.
        QCOMPARE(writer.appends[0].position, 1024);
        cycle(recorder, silence); // once started, silence is recorded like anything else
        QCOMPARE(writer.appends.size(), size_t(2));
    }

    void aFailedWriterTakesNothing()
    {
        SystemAudioRecorder recorder;
        FakeWriter writer;
        writer.state = SampleWriter::Status::Failed;
        recorder.beginForTesting(&writer, {48000.0, 2, false});
        for (int i = 0; i < 3; ++i)
            cycle(recorder, ramp(512));
        // The session counts as started although the writer had already failed, so
        // sessionStarted() does not tell whether samples are being kept.
        QVERIFY(recorder.sessionStarted());
        QCOMPARE(writer.starts, 0);
        QVERIFY(writer.appends.empty());

        SystemAudioRecorder second;
        FakeWriter failsToStart;
        failsToStart.startFails = true;
        second.beginForTesting(&failsToStart, {48000.0, 2, false});
        cycle(second, ramp(512));
        // Unlike the preset failure above, a start that fails during the cycle leaves the session
        // unstarted.
        QVERIFY(!second.sessionStarted());
        cycle(second, ramp(512)); // the writer is now failed: no second start
        QCOMPARE(failsToStart.starts, 1);
        QVERIFY(failsToStart.appends.empty());
    }

    void aLateStreamIsPlacedByTheMeetingClock()
    {
        using Clock = SystemAudioRecorder::Clock;
        SystemAudioRecorder recorder;
        FakeWriter writer;
        // Set one second back, so the first block ends at frame 48000 or later and begins no
        // earlier than 47488.
        const auto meetingStart = Clock::now() - std::chrono::seconds(1);
        // Where a 512-frame block that ends at `t` begins on the meeting's timeline.
        const auto placedAt = [&](Clock::time_point t) {
            return int64_t(std::chrono::duration<double>(t - meetingStart).count() * 48000) - 512;
        };
        // A block's place is bounded by the clock read just before and just
        // after it is handed in, however long that takes on a busy machine.
        const auto cycleAtStreamStart = [&]() -> std::pair<int64_t, int64_t> {
            // Must be read before the cycle, and the second reading after it; otherwise the
            // recorder's own clock reading could fall outside the two bounds.
            const auto before = Clock::now();
            cycle(recorder, ramp(512), /*streamStart=*/true);
            return {placedAt(before), placedAt(Clock::now())};
        };
        recorder.beginForTesting(&writer, {48000.0, 2, false}, meetingStart);
        const auto [earliest, latest] = cycleAtStreamStart();
        QCOMPARE(writer.appends.size(), size_t(1));
        const int64_t position = writer.appends[0].position;
        QVERIFY2(position >= 48000 - 512 && position >= earliest && position <= latest, qPrintable(QString::number(position)));
        // A stream that restarts (a new output) 0.5 s later continues at its wall-clock place.
        QTest::qWait(500);
        const auto [movedEarliest, movedLatest] = cycleAtStreamStart();
        const int64_t moved = writer.appends[1].position;
        // At least 1.5 s have passed since the meeting began, so the block ends at 72000 or later
        // and begins at 71488 or later.
        QVERIFY2(moved >= 72000 - 512 && moved >= movedEarliest && moved <= movedLatest, qPrintable(QString::number(moved)));
        // Continuous blocks never look at the clock.
        cycle(recorder, ramp(512));
        // Without the stream start mark the block follows on from the previous one by frame count
        // alone.
        QCOMPARE(writer.appends[2].position, moved + 512);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSystemAudioIOPath)
#include "TestSystemAudioIOPath.moc"
