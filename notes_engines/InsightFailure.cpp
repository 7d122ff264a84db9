#include "notes_engines/InsightFailure.h"

#include "notes_engines/ErrorRedaction.h"

InsightFailure InsightFailure::unreadableReply(const QString &readerDescription)
{
    return InsightFailure(ReplyError{readerDescription});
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
    return std::get<ReplyError>(m_failure).description;
}

QString InsightFailure::storableDescription() const
{
    return ErrorRedaction::forStorage(localizedDescription());
}
