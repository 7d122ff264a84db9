#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

#include "platform/Expected.h"
#include "platform/GenerationError.h"
#include "platform/LanguageModel.h"
#include "platform/Result.h"

// The on-device engine's log lines all belong to the engine.
Q_DECLARE_LOGGING_CATEGORY(lcAppleFoundationProvider)

// The on-device engine's access to its language model within one operation:
// every request is a new stateless session, and a cancelled operation sends
// no further request. What the model keeps between the operation's requests
// is released when it ends. Records come back complete or as a GenerationError;
// content that does not construct the record is a decoding failure.
class GuidedGeneration {
public:
    GuidedGeneration(LanguageModel &model, std::function<bool()> isCancelled)
        : m_model(model), m_isCancelled(std::move(isCancelled))
    {
    }
    ~GuidedGeneration() { m_model.releaseSharedPrefix(); }
    GuidedGeneration(const GuidedGeneration &) = delete;
    GuidedGeneration &operator=(const GuidedGeneration &) = delete;

    bool isCancelled() const { return m_isCancelled && m_isCancelled(); }
    // Read afresh at the start of each operation.
    LanguageModelAvailability availability() const { return m_model.availability(); }

    template <typename Record>
    Expected<Record, GenerationError> respond(const QString &instructions, const QString &prompt,
                                              int maximumResponseTokens)
    {
        if (isCancelled())
            return GenerationError::cancelled();
        LanguageModelReply reply =
            m_model.respond({instructions, prompt, Record::schema(), maximumResponseTokens}, m_isCancelled);
        if (!reply.ok())
            return std::move(reply).error();
        Result<Record> record = Record::fromJson(reply.value());
        if (!record.ok())
            return GenerationError::decodingFailure(record.error());
        return std::move(record).value();
    }

    // respond, asked once more (after logging retryLine) when the first
    // reply does not construct the record.
    template <typename Record>
    Expected<Record, GenerationError> respondRetryingDecodingFailure(const QString &instructions,
                                                                     const QString &prompt,
                                                                     int maximumResponseTokens,
                                                                     const QString &retryLine)
    {
        Expected<Record, GenerationError> first = respond<Record>(instructions, prompt, maximumResponseTokens);
        if (first.ok() || !isDecodingFailure(first.error()))
            return first;
        log(retryLine);
        return respond<Record>(instructions, prompt, maximumResponseTokens);
    }

    // One console line of the engine (the lines never hold transcript text).
    static void log(const QString &line);

    // The three failures the engine tells apart: by their case, or else by
    // the case's name in the description of an otherwise unclassified error.
    static bool isDecodingFailure(const GenerationError &error);
    static bool isRefusal(const GenerationError &error);
    static bool isContextOverflow(const GenerationError &error);

private:
    LanguageModel &m_model;
    std::function<bool()> m_isCancelled;
};
