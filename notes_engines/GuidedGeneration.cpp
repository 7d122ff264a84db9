#include "notes_engines/GuidedGeneration.h"

namespace {

bool matches(const GenerationError &error, GenerationError::Kind kind, QLatin1StringView name)
{
    if (error.kind() == kind)
        return true;
    // Only an error that has no case of its own is read by its text, so a
    // cancellation never passes for a failure the engine absorbs.
    return error.kind() == GenerationError::Kind::failed && error.description().contains(name);
}

} // namespace

void GuidedGeneration::log(const QString &line)
{
    qCInfo(lcAppleFoundationProvider).noquote() << line;
}

bool GuidedGeneration::isDecodingFailure(const GenerationError &error)
{
    return matches(error, GenerationError::Kind::decodingFailure, QLatin1StringView("decodingFailure"));
}

bool GuidedGeneration::isRefusal(const GenerationError &error)
{
    return matches(error, GenerationError::Kind::refusal, QLatin1StringView("refusal"));
}

bool GuidedGeneration::isContextOverflow(const GenerationError &error)
{
    return matches(error, GenerationError::Kind::exceededContextWindowSize,
                   QLatin1StringView("exceededContextWindowSize"));
}
