#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

#include "speech/ParakeetEngine.h"

struct ParakeetSherpaModel;

// Parakeet TDT on sherpa-onnx's offline NeMo transducer (ONNX Runtime, CPU,
// int8 weights). The model is loaded once and shared by every recogniser made
// from it; each decode runs in a stream of its own, so decoders run side by
// side. Audio is decoded to 16 kHz mono and fed in the chunks of SpeechChunks:
// the library cannot be interrupted, so cancellation takes effect between chunks.
class ParakeetSherpaEngine : public ParakeetEngine {
public:
    using FetchModel = std::function<QString(const CancelCheck &cancelled)>; // empty result = files are there now
    // modelFolder holds encoder.int8.onnx, decoder.int8.onnx, joiner.int8.onnx and tokens.txt
    explicit ParakeetSherpaEngine(QString modelFolder, FetchModel fetchMissingModel = {});
    EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &cancelled) override;
    const QString &modelFolder() const;
    // the four file names, in that order, for the download list
    static QStringList modelFileNames();

private:
    QString m_folder;
    FetchModel m_fetch;
    std::mutex m_mutex;
    std::weak_ptr<ParakeetSherpaModel> m_loaded; // while any recogniser holds it
};
