#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QThread>

#include <variant>

#include "platform/LanguageModel.h"

// A language model that answers from a script, one step per request, and
// records every request it gets. A step is a reply (the generated content),
// a failure, or "hold until cancelled". Requests past the end of the script
// fail, so an engine that asks more than expected is caught.
class ScriptedLanguageModel : public LanguageModel {
public:
    struct HoldUntilCancelled {};
    using Step = std::variant<QJsonObject, GenerationError, HoldUntilCancelled>;

    explicit ScriptedLanguageModel(QList<Step> script = {}) : m_script(std::move(script)) {}

    void setAvailability(LanguageModelAvailability::Status status) { m_availability.status = status; }
    void append(Step step)
    {
        QMutexLocker lock(&m_mutex);
        m_script.append(std::move(step));
    }

    LanguageModelAvailability availability() const override { return m_availability; }

    LanguageModelReply respond(const LanguageModelRequest &request, const std::function<bool()> &isCancelled) override
    {
        Step step = GenerationError::failed(QStringLiteral("the script has no step for this request"));
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            if (m_next < m_script.size())
                step = m_script[m_next];
            ++m_next;
        }
        if (const auto *reply = std::get_if<QJsonObject>(&step))
            return *reply;
        if (const auto *error = std::get_if<GenerationError>(&step))
            return *error;
        while (!isCancelled())
            QThread::msleep(2);
        return GenerationError::cancelled();
    }

    QList<LanguageModelRequest> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    qsizetype requestCount() const { return requests().size(); }

private:
    LanguageModelAvailability m_availability{LanguageModelAvailability::Status::available};
    mutable QMutex m_mutex;
    QList<Step> m_script;
    qsizetype m_next = 0;
    QList<LanguageModelRequest> m_requests;
};
