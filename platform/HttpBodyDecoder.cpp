#include "platform/HttpBodyDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <QList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kDecodeChunkBytes = 64 * 1024;
// No server applies more than two codings; each one undone holds buffers.
constexpr qsizetype kMostCodings = 4;
// What a gzip member after the first counts against the bound besides what
// it decodes to: a header and a trailer to read and a stream to set up again
// take as long as a few hundred bytes of output, so a long run of empty
// members (stacked under another coding, 20 bytes each) is refused as soon as
// its time, not only its size, would grow past that of a full body.
constexpr qsizetype kMemberCost = 256;

enum class Step { Going, Damaged, TooLarge, Stopped };

// Where a stage hands on the bytes it decoded.
using Sink = std::function<Step(const char *data, qsizetype size)>;

// Zero bytes after a whole stream only pad it out, as some servers and
// stores do; zlib's gzip reader and gzip(1) skip them too. Anything else
// there is not part of the body.
bool allZero(const char *data, qsizetype size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

// One coding undone as its bytes arrive, so that no coding's whole output
// is ever held.
class Stage {
public:
    explicit Stage(QByteArray coding) : m_coding(std::move(coding)), m_buffer(new char[kDecodeChunkBytes]) {}
    virtual ~Stage() = default;
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    // Decodes the next piece of the coded bytes and hands on what comes out.
    virtual Step write(const char *data, qsizetype size, const Sink &out) = 0;
    // Every coded byte was written: whether they made whole streams (no
    // bytes at all count as a whole, empty body).
    virtual bool complete() const = 0;

    const QByteArray &coding() const { return m_coding; }
    bool foundDamage() const { return m_damaged; }
    // The work done since last asked that decoded to nothing, in bytes of output it is worth.
    qsizetype takeCost() { return std::exchange(m_cost, 0); }

protected:
    void cost(qsizetype bytes) { m_cost += bytes; }
    Step damaged()
    {
        m_damaged = true;
        return Step::Damaged;
    }
    char *buffer() { return m_buffer.get(); }

private:
    QByteArray m_coding;
    std::unique_ptr<char[]> m_buffer;
    bool m_damaged = false;
    qsizetype m_cost = 0;
};

// gzip (members one after another) or deflate (one stream, with zlib's
// header or raw).
class ZlibStage final : public Stage {
public:
    ZlibStage(QByteArray coding, bool members) : Stage(std::move(coding)), m_members(members) {}
    ~ZlibStage() override
    {
        if (m_open)
            inflateEnd(&m_stream);
    }

    Step write(const char *data, qsizetype size, const Sink &out) override
    {
        while (size > 0) {
            switch (m_state) {
            case State::Start:
                if (m_members) {
                    if (!open(15 + 32))
                        return damaged();
                    break;
                } else {
                    // "deflate" comes with zlib's header or without one (raw): its first two bytes tell.
                    const qsizetype take = std::min<qsizetype>(2 - m_head.size(), size);
                    m_head.append(data, take);
                    data += take;
                    size -= take;
                    if (m_head.size() < 2)
                        return Step::Going;
                    if (!open(startsWrapped(m_head) ? 15 + 32 : -15))
                        return damaged();
                    const QByteArray head = std::exchange(m_head, {});
                    if (const Step step = write(head.constData(), head.size(), out); step != Step::Going)
                        return step;
                    break;
                }
            case State::Inflating:
                if (const Step step = inflateSome(data, size, out); step != Step::Going)
                    return step;
                break;
            case State::Ended:
                if (m_members && static_cast<unsigned char>(*data) == 0x1f) {
                    if (inflateReset(&m_stream) != Z_OK)
                        return damaged();
                    cost(kMemberCost);
                    m_state = State::Inflating;
                    break;
                }
                m_state = State::Padding;
                break;
            case State::Padding:
                return allZero(data, size) ? Step::Going : damaged();
            }
        }
        return Step::Going;
    }

    bool complete() const override
    {
        return m_state == State::Ended || m_state == State::Padding || (m_state == State::Start && m_head.isEmpty());
    }

private:
    enum class State { Start, Inflating, Ended, Padding };

    // A zlib header (RFC 1950: deflate, a window of at most 32 KB, the check
    // bits right) or a gzip one.
    static bool startsWrapped(const QByteArray &head)
    {
        const auto first = static_cast<unsigned char>(head[0]);
        const auto second = static_cast<unsigned char>(head[1]);
        const bool zlib = (first & 0x0f) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
        return zlib || (first == 0x1f && second == 0x8b);
    }

    // windowBits 15 + 32 reads gzip and zlib streams (told by their header),
    // -15 a raw deflate stream.
    bool open(int windowBits)
    {
        if (inflateInit2(&m_stream, windowBits) != Z_OK)
            return false;
        m_open = true;
        m_state = State::Inflating;
        return true;
    }

    // Inflates what it can of `data`, leaving it at the first byte after the
    // stream when the stream ends there.
    Step inflateSome(const char *&data, qsizetype &size, const Sink &out)
    {
        const auto fed = uInt(std::min<qsizetype>(size, qsizetype(1) << 30));
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = fed;
        int status = Z_OK;
        do {
            m_stream.next_out = reinterpret_cast<Bytef *>(buffer());
            m_stream.avail_out = uInt(kDecodeChunkBytes);
            status = inflate(&m_stream, Z_NO_FLUSH);
            // Z_BUF_ERROR: nothing more to do until more input comes.
            if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && m_stream.avail_in == 0))
                return damaged();
            const qsizetype produced = kDecodeChunkBytes - qsizetype(m_stream.avail_out);
            if (produced > 0) {
                if (const Step step = out(buffer(), produced); step != Step::Going)
                    return step;
            }
        } while (status == Z_OK && (m_stream.avail_in > 0 || m_stream.avail_out == 0));
        const qsizetype consumed = qsizetype(fed - m_stream.avail_in);
        data += consumed;
        size -= consumed;
        if (status == Z_STREAM_END)
            m_state = State::Ended;
        return Step::Going;
    }

    const bool m_members;
    State m_state = State::Start;
    QByteArray m_head;
    z_stream m_stream{};
    bool m_open = false;
};

class BrotliStage final : public Stage {
public:
    BrotliStage() : Stage("br"), m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliStage() override
    {
        if (m_state)
            BrotliDecoderDestroyInstance(m_state);
    }

    Step write(const char *data, qsizetype size, const Sink &out) override
    {
        if (size == 0)
            return Step::Going;
        m_written = true;
        if (m_ended)
            return allZero(data, size) ? Step::Going : damaged();
        if (!m_state)
            return damaged();
        size_t availableIn = size_t(size);
        auto nextIn = reinterpret_cast<const uint8_t *>(data);
        for (;;) {
            size_t availableOut = size_t(kDecodeChunkBytes);
            auto nextOut = reinterpret_cast<uint8_t *>(buffer());
            const BrotliDecoderResult result =
                BrotliDecoderDecompressStream(m_state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
            const qsizetype produced = kDecodeChunkBytes - qsizetype(availableOut);
            if (produced > 0) {
                if (const Step step = out(buffer(), produced); step != Step::Going)
                    return step;
            }
            switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                m_ended = true;
                return allZero(reinterpret_cast<const char *>(nextIn), qsizetype(availableIn)) ? Step::Going
                                                                                                : damaged();
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return Step::Going;
            default:
                return damaged();
            }
        }
    }

    bool complete() const override { return m_ended || !m_written; }

private:
    BrotliDecoderState *m_state;
    bool m_written = false;
    bool m_ended = false;
};

using Stages = std::vector<std::unique_ptr<Stage>>;

// The stages that undo `codings`, the last applied first; none for an unknown coding.
std::optional<Stages> stagesFor(const QList<QByteArray> &codings)
{
    Stages stages;
    for (auto it = codings.crbegin(); it != codings.crend(); ++it) {
        if (*it == "gzip" || *it == "x-gzip")
            stages.push_back(std::make_unique<ZlibStage>(*it, true));
        else if (*it == "deflate")
            stages.push_back(std::make_unique<ZlibStage>(*it, false));
        else if (*it == "br")
            stages.push_back(std::make_unique<BrotliStage>());
        else
            return std::nullopt;
    }
    return stages;
}

// Runs `body` through the stages into `last`; Damaged also for streams left
// unfinished. Every stage's output (and work that decodes to nothing, as
// Stage::takeCost tells) counts against `budget`, not only the last one's: codings stacked on each other (Brotli over a long run of empty
// gzip members) can make a vast stream in between out of a small body and
// take minutes undoing it for nothing in the end. `stop` is asked between
// pieces; Stopped when it says so.
Step run(const QByteArray &body, Stages &stages, const Sink &last, qsizetype budget,
         const std::function<bool()> &stop)
{
    qsizetype passed = 0;
    const auto counted = [&passed, budget, &stop](const Sink &next) -> Sink {
        return [&passed, budget, &stop, next](const char *data, qsizetype size) {
            passed += size;
            if (passed > budget)
                return Step::TooLarge;
            if (stop && stop())
                return Step::Stopped;
            return next(data, size);
        };
    };
    // A stage's cost is counted once it has taken what it was handed.
    const auto costed = [&passed, budget](Stage &stage, Step step) {
        passed += stage.takeCost();
        return step == Step::Going && passed > budget ? Step::TooLarge : step;
    };
    std::vector<Sink> sinks(stages.size());
    sinks.back() = counted(last);
    for (size_t i = stages.size() - 1; i > 0; --i) {
        sinks[i - 1] = counted([&stages, &sinks, costed, i](const char *data, qsizetype size) {
            return costed(*stages[i], stages[i]->write(data, size, sinks[i]));
        });
    }
    const Step first = stages.front()->write(body.constData(), body.size(), sinks.front());
    if (const Step step = costed(*stages.front(), first); step != Step::Going)
        return step;
    const bool whole = std::all_of(stages.begin(), stages.end(), [](const auto &stage) { return stage->complete(); });
    return whole ? Step::Going : Step::Damaged;
}

// The coding to name for damage: the outermost one that found it, else the
// outermost one left unfinished.
QByteArray damagedCoding(const Stages &stages)
{
    for (const auto &stage : stages) {
        if (stage->foundDamage())
            return stage->coding();
    }
    for (const auto &stage : stages) {
        if (!stage->complete())
            return stage->coding();
    }
    return stages.front()->coding();
}

QString shownCoding(const QByteArray &name)
{
    return HttpBodyDecoder::shownHeader(name, 40);
}

QList<QByteArray> codingsOf(QByteArrayView contentEncoding)
{
    QList<QByteArray> codings;
    for (const QByteArray &coding : contentEncoding.toByteArray().split(','))
        if (const QByteArray name = coding.trimmed().toLower(); !name.isEmpty() && name != "identity")
            codings.append(name);
    return codings;
}

} // namespace

bool HttpBodyDecoder::isEncoded(QByteArrayView contentEncoding)
{
    return !codingsOf(contentEncoding).isEmpty();
}

std::optional<QByteArray> HttpBodyDecoder::decoded(const QByteArray &body, QByteArrayView contentEncoding,
                                                   qsizetype maxBytes, QString *whyNot,
                                                   const std::function<bool()> &stop, bool *tooLarge)
{
    const auto fail = [whyNot](const QString &why) -> std::optional<QByteArray> {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    };
    const QList<QByteArray> codings = codingsOf(contentEncoding);
    if (codings.isEmpty())
        return body;
    if (codings.size() > kMostCodings)
        return fail(QStringLiteral("the response is compressed %1 times over, more than can be read").arg(codings.size()));
    std::optional<Stages> stages = stagesFor(codings);
    if (!stages) {
        for (const QByteArray &coding : codings) {
            if (!stagesFor({coding}))
                return fail(QStringLiteral("the response is compressed as %1, which cannot be read").arg(shownCoding(coding)));
        }
    }

    // First the size alone, so that nothing grows past the cap; then the body
    // into a buffer of exactly that size.
    qsizetype size = 0;
    Step step = run(
        body, *stages,
        [&size](const char *, qsizetype produced) {
            size += produced;
            return Step::Going;
        },
        maxBytes, stop);
    if (step == Step::Stopped)
        return fail(QStringLiteral("decoding the compressed response was stopped"));
    if (step == Step::TooLarge) {
        if (tooLarge)
            *tooLarge = true;
        return fail(QStringLiteral("the compressed response expanded past %1").arg(HttpBodyDecoder::sizeText(maxBytes)));
    }
    if (step == Step::Damaged)
        return fail(QStringLiteral("the compressed response is damaged (%1)").arg(shownCoding(damagedCoding(*stages))));

    QByteArray out(size, Qt::Uninitialized);
    qsizetype written = 0;
    stages = stagesFor(codings);
    step = run(
        body, *stages,
        [&out, &written](const char *data, qsizetype produced) {
            if (produced > out.size() - written)
                return Step::Damaged;
            std::memcpy(out.data() + written, data, size_t(produced));
            written += produced;
            return Step::Going;
        },
        maxBytes, stop);
    if (step == Step::Stopped)
        return fail(QStringLiteral("decoding the compressed response was stopped"));
    if (step != Step::Going || written != size)
        return fail(QStringLiteral("the compressed response is damaged (%1)").arg(shownCoding(codings.last())));
    return out;
}

QString HttpBodyDecoder::sizeText(qsizetype bytes)
{
    constexpr qsizetype kMB = qsizetype(1) << 20;
    if (bytes < kMB)
        return QStringLiteral("%1 bytes").arg(bytes);
    // From 100 MB on, a tenth of a MB says nothing a person needs.
    if (bytes % kMB == 0 || bytes >= 100 * kMB)
        return QStringLiteral("%1 MB").arg((bytes + kMB / 2) / kMB);
    return QStringLiteral("%1 MB").arg(double(bytes) / double(kMB), 0, 'f', 1);
}

QString HttpBodyDecoder::shownHeader(const QByteArray &value, qsizetype most)
{
    QByteArray shown = value.left(most);
    for (char &c : shown) {
        if (c < 0x20 || c > 0x7e)
            c = '?';
    }
    return QString::fromLatin1(shown);
}
