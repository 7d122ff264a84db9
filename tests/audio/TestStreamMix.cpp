#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/StreamMix.h"
#include "support/TestMain.h"

namespace {

// One block delivered: every sample `value`; `clock` where the clock stood.
// An `emitAt` step hands on what is ready at that clock instead; an
// `openedAt` step tells of a record stream opened for the slot.
struct Step {
    int slot = 0;
    float value = 0.0f;
    int frames = 0;
    bool start = false;
    int64_t clock = 0;
    bool emitAt = false;
    bool opened = false;
};
// Positions [from, to) of the mix hold `value`.
struct Stretch {
    int64_t from;
    int64_t to;
    float value;
};

Step block(int slot, float value, int frames, bool start, int64_t clock) { return {slot, value, frames, start, clock, false}; }
Step emitAt(int64_t clock) { return {0, 0.0f, 0, false, clock, true, false}; }
Step openedAt(int slot, int64_t clock) { return {slot, 0.0f, 0, false, clock, false, true}; }
// `count` blocks of 80 frames of stream 0 played back to back, the first
// ending at `firstEnd`, each delivered as it ends, or all at `at`.
std::vector<Step> played(float value, int64_t firstEnd, int count, int64_t at = -1)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back(block(0, value, 80, false, at >= 0 ? at : firstEnd + 80 * i));
    return steps;
}
std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> steps;
    for (const std::vector<Step> &part : parts)
        steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

// Runs the steps through `mix` and returns what it hands on up to `flushTo`
// (-1 where nothing was), in pieces of at most 64 frames (the largest in
// `largestPiece`). `tick`: it is also handed on after each block and every
// `tick` frames of the clock, as the capture does; 0: only at emitAt steps.
std::vector<float> handedOn(StreamMix &mix, const std::vector<Step> &steps, int64_t flushTo, int64_t tick, int *largestPiece)
{
    std::vector<float> out(size_t(flushTo), -1.0f);
    const auto keep = [&](const float *samples, int frames, int64_t position) {
        *largestPiece = std::max(*largestPiece, frames);
        for (int i = 0; i < frames; ++i)
            out[size_t(position + i)] = samples[i];
    };
    int64_t nextTick = tick;
    for (const Step &step : steps) {
        for (; tick > 0 && nextTick < step.clock; nextTick += tick)
            mix.emit(nextTick, 64, keep);
        if (step.emitAt) {
            mix.emit(step.clock, 64, keep);
        } else if (step.opened) {
            mix.expect(step.slot, step.clock);
        } else {
            const std::vector<float> samples(size_t(step.frames), step.value);
            mix.add(step.slot, samples.data(), step.frames, step.start, step.clock);
            if (tick > 0)
                mix.emit(step.clock, 64, keep);
        }
    }
    mix.flush(flushTo, 64, keep);
    return out;
}

// The first position where `out` differs from the stretches, told; empty if none.
QString misplaced(const std::vector<float> &out, const std::vector<Stretch> &expected)
{
    for (const Stretch &stretch : expected)
        for (int64_t p = stretch.from; p < stretch.to; ++p)
            if (out[size_t(p)] != stretch.value)
                return QStringLiteral("at %1: %2, not %3").arg(p).arg(out[size_t(p)]).arg(stretch.value);
    return {};
}

// A simulated capture at 4 kHz, which is enough to place 20 ms (the recorder's
// ring, wait and lead in the same seconds).
constexpr int kSimRate = 4000;
constexpr int64_t kWithin = kSimRate / 50; // 20 ms
constexpr int64_t kSimTick = kSimRate / 50;
// Each stream has three channels of the mix: every sample 1 (so the sum tells
// what was lost or doubled), and two of marker samples (its number there, 0
// elsewhere), half a spacing apart. The spacing is longer than 20 ms, so two
// of a stream's markers meet only if one is more than 20 ms out of place.
constexpr int kSimChannels = 3;
constexpr int kMarkerSpacing = kSimRate / 48;

struct PauseAt {
    double afterSeconds; // of its audio
    double seconds;
};
struct Playback {
    double ppm = 0;          // its device's clock against the system's
    double startSeconds = 0; // its record stream opens then
    double seconds = 0;      // of audio
    std::vector<PauseAt> pauses;
};

// One stream as a server hands it over: blocks of 5-20 ms played at its
// device's rate, each delivered up to 2 ms after it has played, and now and
// then one held back 10-80 ms and delivered at once with every one that has
// played meanwhile. A hold ends over 10 ms before a paused stream plays
// again: blocks from both sides of a pause handed over (about) at once tell
// nothing of where the pause lies.
class SimulatedStream {
public:
    SimulatedStream(const Playback &playback, int slot, int mixChannels, quint32 seed)
        : m_slot(slot)
        , m_mixChannels(mixChannels)
        , m_speed(1.0 + playback.ppm / 1e6)
        , m_start(playback.startSeconds * kSimRate)
        , m_total(int64_t(std::llround(playback.seconds * kSimRate)))
        , m_random(seed)
    {
        for (const PauseAt &pause : playback.pauses)
            m_pauses.emplace_back(int64_t(std::llround(pause.afterSeconds * kSimRate)), pause.seconds * kSimRate);
        std::sort(m_pauses.begin(), m_pauses.end());
    }

    int64_t total() const { return m_total; }
    // When the sample played, in frames of the clock.
    double timeOf(int64_t sample) const
    {
        double paused = 0;
        for (const auto &[at, length] : m_pauses)
            if (at <= sample)
                paused += length;
        return m_start + double(sample) / m_speed + paused;
    }

    // The clock of what happens next: its record stream opens, blocks come, it is released.
    int64_t nextEvent() const
    {
        if (!m_opened)
            return int64_t(m_start);
        if (m_frames > 0)
            return m_delivery;
        return m_released ? std::numeric_limits<int64_t>::max() : m_lastDelivery + kSimRate / 20;
    }

    // Does what happens next; the blocks due at one moment come in one go.
    void step(StreamMix &mix)
    {
        if (!m_opened) {
            m_opened = true;
            mix.expect(m_slot, int64_t(m_start));
            plan();
            return;
        }
        if (m_frames == 0) {
            m_released = true;
            mix.release(m_slot);
            return;
        }
        const int64_t clock = m_delivery;
        while (m_frames > 0 && m_delivery == clock) {
            m_block.assign(size_t(m_frames) * size_t(m_mixChannels), 0.0f);
            for (int f = 0; f < m_frames; ++f) {
                const int64_t sample = m_cursor + f;
                float *frame = m_block.data() + size_t(f) * size_t(m_mixChannels) + size_t(m_slot * kSimChannels);
                frame[0] = 1.0f;
                if (sample % kMarkerSpacing == 0)
                    frame[1] = float(sample / kMarkerSpacing + 1);
                if (sample % kMarkerSpacing == kMarkerSpacing / 2)
                    frame[2] = float(sample / kMarkerSpacing + 1);
            }
            mix.add(m_slot, m_block.data(), m_frames, m_cursor == 0, clock);
            m_cursor += m_frames;
            m_lastDelivery = clock;
            plan();
        }
    }

private:
    void plan()
    {
        while (m_nextPause < m_pauses.size() && m_pauses[m_nextPause].first <= m_cursor)
            m_paused += m_pauses[m_nextPause++].second;
        int64_t limit = m_total;
        if (m_nextPause < m_pauses.size())
            limit = std::min(limit, m_pauses[m_nextPause].first);
        m_frames = int(std::min<int64_t>(m_random.bounded(kSimRate / 200, kSimRate / 50 + 1), limit - m_cursor));
        if (m_frames <= 0)
            return;
        const double end = m_start + double(m_cursor + m_frames) / m_speed + m_paused;
        const int64_t due = int64_t(std::ceil(end)) + m_random.bounded(0, kSimRate / 500 + 1);
        if (m_random.bounded(100) < 3 && due > m_heldUntil) {
            m_heldUntil = due + m_random.bounded(kSimRate / 100, kSimRate * 8 / 100 + 1);
            if (m_nextPause < m_pauses.size()) {
                const auto &[at, length] = m_pauses[m_nextPause];
                const auto resumed = int64_t(m_start + double(at) / m_speed + m_paused + length) - kSimRate / 80;
                m_heldUntil = std::max(due, std::min(m_heldUntil, resumed));
            }
        }
        m_delivery = std::max({due, m_heldUntil, m_lastDelivery});
    }

    int m_slot;
    int m_mixChannels;
    double m_speed;
    double m_start;
    int64_t m_total;
    QRandomGenerator m_random;
    std::vector<std::pair<int64_t, double>> m_pauses; // (before which sample, frames)
    size_t m_nextPause = 0;
    double m_paused = 0;
    bool m_opened = false;
    bool m_released = false;
    int64_t m_cursor = 0;
    int m_frames = 0;
    int64_t m_delivery = 0;
    int64_t m_heldUntil = 0;
    int64_t m_lastDelivery = 0;
    std::vector<float> m_block;
};

// Plays the streams through a mix as the capture does (a tick every 20 ms and
// after each delivery) and checks what it hands on: all of every stream, none
// of it twice, each marker within 20 ms of when it played. Returns the faults.
QStringList simulate(const std::vector<Playback> &playbacks, quint32 seed)
{
    const int channels = kSimChannels * int(playbacks.size());
    StreamMix mix(channels, 4 * kSimRate, kSimRate, kSimRate / 10);
    mix.reset(0);
    std::vector<SimulatedStream> streams;
    std::vector<double> heard(playbacks.size(), 0.0);
    std::vector<std::vector<bool>> seen;
    for (size_t i = 0; i < playbacks.size(); ++i) {
        streams.emplace_back(playbacks[i], int(i), channels, seed * 101 + quint32(i));
        const int64_t total = streams.back().total();
        seen.emplace_back(size_t(2 * ((total + kMarkerSpacing - 1) / kMarkerSpacing)), false);
        if ((total - 1) % kMarkerSpacing < kMarkerSpacing / 2)
            seen.back().back() = true; // the last spacing's second marker lies beyond the stream
    }
    QStringList faults;
    int64_t faultCount = 0;
    const auto fault = [&](const QString &what, bool always = false) {
        if (++faultCount <= 5 || always)
            faults << what;
    };
    const auto sink = [&](const float *samples, int frames, int64_t position) {
        for (int f = 0; f < frames; ++f)
            for (size_t s = 0; s < streams.size(); ++s) {
                const float *frame = samples + size_t(f) * size_t(channels) + s * kSimChannels;
                heard[s] += double(frame[0]);
                for (int m = 1; m <= 2; ++m) {
                    if (frame[m] == 0.0f)
                        continue;
                    const auto number = int64_t(frame[m]) - 1;
                    const int64_t sample = number * kMarkerSpacing + (m == 2 ? kMarkerSpacing / 2 : 0);
                    const auto mark = size_t(2 * number + (m - 1));
                    if (float(number + 1) != frame[m] || number < 0 || mark >= seen[s].size() || sample >= streams[s].total()) {
                        fault(QStringLiteral("stream %1 at %2: %3 is no marker").arg(s).arg(position + f).arg(frame[m]));
                        continue;
                    }
                    if (seen[s][mark])
                        fault(QStringLiteral("stream %1: sample %2 handed on twice").arg(s).arg(sample));
                    seen[s][mark] = true;
                    const double played = streams[s].timeOf(sample);
                    const double off = double(position + f) - played;
                    if (std::abs(off) > double(kWithin))
                        fault(QStringLiteral("stream %1: sample %2 played at %3 s is %4 ms out of place")
                                  .arg(s)
                                  .arg(sample)
                                  .arg(played / kSimRate, 0, 'f', 3)
                                  .arg(off * 1000.0 / kSimRate, 0, 'f', 1));
                }
            }
    };
    int64_t tick = 0;
    int64_t last = 0;
    for (;;) {
        const auto next = std::min_element(streams.begin(), streams.end(), [](const SimulatedStream &a, const SimulatedStream &b) {
            return a.nextEvent() < b.nextEvent();
        });
        const int64_t clock = next->nextEvent();
        if (clock == std::numeric_limits<int64_t>::max())
            break;
        for (; tick < clock; tick += kSimTick)
            mix.emit(tick, 512, sink);
        next->step(mix);
        mix.emit(clock, 512, sink);
        last = clock;
    }
    const int64_t stop = last + kSimRate / 2;
    for (; tick < stop; tick += kSimTick)
        mix.emit(tick, 512, sink);
    mix.flush(stop, 512, sink);
    for (size_t s = 0; s < streams.size(); ++s) {
        if (heard[s] != double(streams[s].total()))
            fault(QStringLiteral("stream %1: %2 of its %3 samples handed on").arg(s).arg(heard[s], 0, 'f', 0).arg(streams[s].total()), true);
        if (const auto missing = std::count(seen[s].begin(), seen[s].end(), false))
            fault(QStringLiteral("stream %1: %2 markers never handed on").arg(s).arg(missing), true);
    }
    if (faultCount > 5)
        faults << QStringLiteral("... %1 faults in all").arg(faultCount);
    return faults;
}

// Streams of a random schedule: one to four, some playing from the start and
// some opening later, each at its own device rate, pausing now and then for
// 5 ms to 6 s.
std::vector<Playback> randomPlaybacks(quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Playback> playbacks(size_t(random.bounded(1, 5)));
    for (Playback &playback : playbacks) {
        playback.ppm = random.bounded(2001) - 1000;
        playback.startSeconds = random.bounded(2) ? 0.0 : random.bounded(60.0);
        playback.seconds = 20.0 + random.bounded(160.0);
        const int pauses = random.bounded(5);
        for (int i = 0; i < pauses; ++i)
            playback.pauses.push_back({random.bounded(playback.seconds), 0.005 * std::pow(1200.0, random.bounded(1.0))});
    }
    return playbacks;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::vector<Playback>)
Q_DECLARE_METATYPE(std::vector<Stretch>)

// Mono mix, ring of 1000 frames, waits 200 frames for a late stream, handed on 10 behind the clock.
class TestStreamMix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamsLandOnOneTimeline_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<int64_t>("flushTo");
        QTest::addColumn<std::vector<Stretch>>("expected");
        QTest::newRow("blocks follow one another whenever they come")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, false, 350)} << int64_t(400)
            << std::vector<Stretch>{{0, 100, 1}, {100, 200, 2}, {200, 400, 0}};
        QTest::newRow("a first block is placed by the clock")
            << std::vector<Step>{block(0, 1, 100, true, 300)} << int64_t(300) << std::vector<Stretch>{{0, 200, 0}, {200, 300, 1}};
        QTest::newRow("two streams add up") << std::vector<Step>{block(0, 1, 100, true, 100), block(1, 2, 100, true, 100)}
                                            << int64_t(100) << std::vector<Stretch>{{0, 100, 3}};
        QTest::newRow("a handover never steps back, so nothing doubles")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, true, 150)} << int64_t(200)
            << std::vector<Stretch>{{0, 100, 1}, {100, 200, 2}};
        QTest::newRow("a handover after a loss goes by the clock")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, true, 240)} << int64_t(240)
            << std::vector<Stretch>{{0, 100, 1}, {100, 140, 0}, {140, 240, 2}};
        QTest::newRow("a stream back after a pause is placed by the clock again")
            << std::vector<Step>{block(0, 1, 100, true, 100), emitAt(600), block(0, 2, 100, false, 700)} << int64_t(700)
            << std::vector<Stretch>{{0, 100, 1}, {100, 600, 0}, {600, 700, 2}};
        QTest::newRow("a first block held back by the server is waited for")
            << std::vector<Step>{openedAt(0, 100), emitAt(290), block(0, 1, 200, true, 300)} << int64_t(300)
            << std::vector<Stretch>{{0, 100, 0}, {100, 300, 1}};
        QTest::newRow("a block beyond the ring loses what does not fit")
            << std::vector<Step>{block(0, 1, 1500, true, 1500)} << int64_t(1500)
            << std::vector<Stretch>{{0, 1000, 1}, {1000, 1500, 0}};
    }
    void streamsLandOnOneTimeline()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(int64_t, flushTo);
        QFETCH(std::vector<Stretch>, expected);
        StreamMix mix(1, 1000, 200, 10);
        mix.reset(0);
        int largestPiece = 0;
        const std::vector<float> out = handedOn(mix, steps, flushTo, 0, &largestPiece);
        QVERIFY(largestPiece <= 64);
        QCOMPARE(mix.emitted(), flushTo);
        const QString fault = misplaced(out, expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Late blocks told from a pause, with the recorder's timing at 8 kHz (blocks of 10 ms).
    void lateBlocksAreToldFromPauses_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<int64_t>("flushTo");
        QTest::addColumn<std::vector<Stretch>>("expected");
        QTest::newRow("blocks held back and handed over at once continue the stream")
            << joined({played(1, 80, 10), played(1, 880, 5, 1250), played(1, 1280, 10)}) << int64_t(2000)
            << std::vector<Stretch>{{0, 2000, 1}};
        QTest::newRow("a first delivery held back is placed where it began")
            << joined({{openedAt(0, 0)}, played(1, 1080, 3, 1240), played(1, 1320, 9)}) << int64_t(1960)
            << std::vector<Stretch>{{0, 1000, 0}, {1000, 1960, 1}};
        QTest::newRow("blocks held back just before a pause keep their place")
            << joined({played(1, 80, 8), played(1, 720, 2, 900), played(2, 4080, 15)}) << int64_t(5200)
            << std::vector<Stretch>{{0, 800, 1}, {800, 4000, 0}, {4000, 5200, 2}};
        QTest::newRow("a pause whose first blocks come at once, then late again")
            << joined({played(1, 80, 10), played(2, 4080, 3, 4240), played(2, 4320, 2, 4500), played(2, 4480, 10)}) << int64_t(5200)
            << std::vector<Stretch>{{0, 800, 1}, {800, 4000, 0}, {4000, 5200, 2}};
    }
    void lateBlocksAreToldFromPauses()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(int64_t, flushTo);
        QFETCH(std::vector<Stretch>, expected);
        StreamMix mix(1, 4 * 8000, 8000, 800);
        mix.reset(0);
        int largestPiece = 0;
        const QString fault = misplaced(handedOn(mix, steps, flushTo, 160, &largestPiece), expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The mix is handed on as far as every stream delivering lately has come,
    // waiting for a late one no longer than the wait, and for a silent one not at all.
    void theMixWaitsForLateStreamsOnlySoLong_data()
    {
        // A second stream delivers 100 frames at `firstAt` (ending there) and
        // 10 more at `laterAt` (0: never); the mix is handed on at `emitClock`.
        QTest::addColumn<int64_t>("firstAt");
        QTest::addColumn<int64_t>("laterAt");
        QTest::addColumn<int64_t>("emitClock");
        QTest::addColumn<int64_t>("handedOn");
        QTest::newRow("both delivering: up to where the later has come") << int64_t(150) << int64_t(0) << int64_t(300) << int64_t(150);
        QTest::newRow("one lagging more than the wait: the wait behind the clock")
            << int64_t(100) << int64_t(290) << int64_t(340) << int64_t(140);
        QTest::newRow("one silent longer than the wait: not waited for") << int64_t(100) << int64_t(0) << int64_t(330) << int64_t(300);
    }
    void theMixWaitsForLateStreamsOnlySoLong()
    {
        QFETCH(int64_t, firstAt);
        QFETCH(int64_t, laterAt);
        QFETCH(int64_t, emitClock);
        QFETCH(int64_t, handedOn);
        StreamMix mix(1, 1000, 200, 10);
        mix.reset(0);
        const std::vector<float> samples(300, 1.0f);
        mix.add(0, samples.data(), 300, true, 300); // [0, 300), delivered at 300
        mix.add(1, samples.data(), 100, true, firstAt);
        if (laterAt)
            mix.add(1, samples.data(), 10, false, laterAt);
        mix.emit(emitClock, 64, [](const float *, int, int64_t) {});
        QCOMPARE(mix.emitted(), handedOn);
    }

    // Drifting device clocks, pauses and random delivery (late blocks, bursts):
    // every stream is handed on whole, once, each sample within 20 ms of when it played.
    void everyStreamIsHandedOnOnceAtItsTime_data()
    {
        QTest::addColumn<std::vector<Playback>>("playbacks");
        QTest::addColumn<quint32>("seed");
        const double threeHours = 3 * 3600.0;
        QTest::newRow("devices 1,000 ppm fast and slow for three hours")
            << std::vector<Playback>{{1000, 0, threeHours, {}}, {-1000, 0, threeHours, {}}} << quint32(1);
        for (const double pause : {0.1, 0.5, 0.9, 5.0})
            QTest::addRow("a pause of %g s beside a stream playing on", pause)
                << std::vector<Playback>{{0, 0, 20, {{4, pause}}}, {200, 0, 20 + pause, {}}} << quint32(2);
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::addRow("random schedule %u", seed) << randomPlaybacks(seed) << seed;
    }
    void everyStreamIsHandedOnOnceAtItsTime()
    {
        QFETCH(std::vector<Playback>, playbacks);
        QFETCH(quint32, seed);
        const QStringList faults = simulate(playbacks, seed);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

BREVICANTO_TEST_MAIN(TestStreamMix)
#include "TestStreamMix.moc"
