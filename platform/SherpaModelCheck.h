#pragma once

#include <QString>

// sherpa-onnx trusts a model's metadata: a missing key ends the whole process
// and an unknown embedding framework crashes it. These checks read the
// metadata first; a model is handed to the library only when they pass.
// Each returns an empty string for a usable model, else the reason.
namespace SherpaModelCheck {

QString checkSegmentationModel(const QString &path);
QString checkEmbeddingModel(const QString &path);

// Parakeet TDT as sherpa's offline NeMo transducer: the encoder carries the
// model's sizes, the decoder and joiner must be whole ONNX files, and the
// token list must cover every id the joiner can emit.
QString checkParakeetModel(const QString &encoder, const QString &decoder, const QString &joiner,
                           const QString &tokens);

} // namespace SherpaModelCheck
