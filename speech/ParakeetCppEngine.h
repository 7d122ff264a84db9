#pragma once

#include <QString>

#include <functional>

#include "speech/ParakeetEngine.h"

// The Parakeet-TDT engine of whisper.cpp (libparakeet), CPU only, reading one
// ggml model file. Audio is decoded to 16 kHz mono with FFmpeg and fed in
// the chunks of SpeechChunks, so memory stays flat for recordings of any length.
class ParakeetCppEngine : public ParakeetEngine {
public:
    // Called when no file is at modelPath (e.g. ModelFetch): empty when it is there afterwards.
    using FetchModel = std::function<QString(const CancelCheck &cancelled)>;

    explicit ParakeetCppEngine(QString modelPath, FetchModel fetchMissingModel = {});

    EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &cancelled) override;

    const QString &modelPath() const { return m_modelPath; }

private:
    QString m_modelPath;
    FetchModel m_fetch;
};
