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

QString InsightFailure::Unanswered::sentence() const
{
    const QString who = EngineErrorText::subject(engine);
    switch (failure.kind) {
    case HttpFailure::Kind::TimedOut:
        return who + QStringLiteral(" did not answer in time. Try again later.");
    case HttpFailure::Kind::Cancelled:
        return QStringLiteral("The request to ") + who + QStringLiteral(" was cancelled.");
    case HttpFailure::Kind::InvalidRequest:
        return QStringLiteral("The address of ") + who + QStringLiteral(" is not valid. Check it in Settings.");
    case HttpFailure::Kind::UnreadableBody:
        // A reply that expands without end, or one damaged on its way: not
        // something a server that speaks the engine's API sends.
        return who + QStringLiteral("'s reply could not be read: ") + failure.description
               + (address.isEmpty() ? QStringLiteral(". Check the internet connection, then try again.")
                                    : QStringLiteral(". Check the address in Settings."));
    case HttpFailure::Kind::Network:
        break;
    }
    if (address.isEmpty())
        return QStringLiteral("Couldn't get an answer from ") + who
               + QStringLiteral(". Check the internet connection, then try again.");
    return QStringLiteral("Couldn't get an answer from %1 at %2. Is the server running? Check the address in Settings.")
        .arg(who, address);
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
    if (const auto *unanswered = std::get_if<Unanswered>(&m_failure)) {
        if (unanswered->failure.kind == HttpFailure::Kind::UnreadableBody)
            return unanswered->sentence(); // it tells the reason itself
        return EngineErrorText::withMessage(unanswered->sentence(),
                                            EngineErrorText::shortServerMessage(unanswered->failure.description));
    }
    if (const auto *model = modelError())
        return model->description();
    return std::get<ReplyError>(m_failure).sentence();
}

QString InsightFailure::storableDescription() const
{
    return ErrorRedaction::forStorage(localizedDescription());
}

QString InsightFailure::loggedDescription() const
{
    if (const auto *engine = engineError())
        return ErrorRedaction::forStorage(engine->fullDescription());
    if (const auto *reply = std::get_if<ReplyError>(&m_failure))
        return ErrorRedaction::forStorage(reply->sentence() + QStringLiteral("\n") + reply->description);
    return ErrorRedaction::forStorage(localizedDescription());
}
