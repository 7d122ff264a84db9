/*
 * The default for engines that take no samples: a failed reply, nothing decoded.
 */
#include "speech/ParakeetEngine.h"

EngineReply<ParakeetResult> ParakeetRecognizer::transcribeSamples(const std::vector<float> &, const CancelCheck &)
{
    return EngineReply<ParakeetResult>::failed(QStringLiteral("This Parakeet engine reads only audio files"));
}
