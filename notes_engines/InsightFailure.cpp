#include "notes_engines/InsightFailure.h"

#include "notes_engines/ErrorRedaction.h"

InsightFailure InsightFailure::unreadableReply(const QString &readerDescription, const QString &engineName)
{
    return InsightFailure(ReplyError{readerDescription, engineName});
}

InsightFailure &InsightFailure::fromEngine(const QString &engineName)
{
    if (auto *reply = std::get_if<ReplyError>(&m_failure); reply && reply->engine.isEmpty())
        reply->engine = engineName;
    return *this;
}

QString InsightFailure::ReplyError::sentence() const
{
    return EngineErrorText::subject(engine)
           + QStringLiteral("'s answer was not in the expected form. Try again, or pick another model in Settings.");
}

InsightFailure::Source InsightFailure::source() const
{
    switch (m_failure.index()) {
    case 0:
        return Source::Engine;
    case 1:
        return Source::Transport;
    case 2:
        return Source::Reply;
    default:
        return Source::Model;
    }
}

QString InsightFailure::localizedDescription() const
{
    if (const auto *engine = engineError())
        return engine->localizedDescription();
    if (const auto *transport = transportFailure())
        return transport->localizedDescription();
    if (const auto *model = modelError())
        return model->description();
    const auto &reply = std::get<ReplyError>(m_failure);
    return EngineErrorText::withMessage(reply.sentence(), EngineErrorText::shortServerMessage(reply.description));
}

QString InsightFailure::storableDescription() const
{
    if (const auto *engine = engineError())
        return ErrorRedaction::forStorage(engine->fullDescription());
    if (const auto *reply = std::get_if<ReplyError>(&m_failure))
        return ErrorRedaction::forStorage(reply->sentence() + QStringLiteral("\n") + reply->description);
    return ErrorRedaction::forStorage(localizedDescription());
}
