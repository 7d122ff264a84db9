#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "model/TranscriptSegment.h"

// Why a batch transcription produced no transcript. The description is the
// text stored on the meeting and shown to the user.
class TranscriptionError {
public:
    enum class Kind { modelLoadFailed, fileNotFound, transcriptionFailed };

    // Which engine's model failed to load: it names the model in the text.
    enum class Engine { whisper, parakeet };

    static TranscriptionError modelLoadFailed(Engine engine, const QString &reason);
    static TranscriptionError fileNotFound(const QString &path);
    static TranscriptionError transcriptionFailed(const QString &reason);

    Kind kind() const { return m_kind; }
    // The reason, or the file's path for fileNotFound.
    const QString &payload() const { return m_payload; }
    QString errorDescription() const;

    bool operator==(const TranscriptionError &) const = default;

private:
    TranscriptionError(Kind kind, Engine engine, QString payload)
        : m_kind(kind), m_engine(engine), m_payload(std::move(payload)) {}

    Kind m_kind;
    Engine m_engine;
    QString m_payload;
};

// The segments of a transcription, or why there are none.
struct TranscriptionOutcome {
    QList<TranscriptSegment> segments;
    std::optional<TranscriptionError> error;
    // With segments: what was left out of them (a track that could not be read).
    std::optional<QString> note;

    bool ok() const { return !error.has_value(); }
    static TranscriptionOutcome failure(TranscriptionError e) { return {{}, std::move(e)}; }
};

// Asked between steps of a long job; true means stop as soon as possible.
using CancelCheck = std::function<bool()>;
