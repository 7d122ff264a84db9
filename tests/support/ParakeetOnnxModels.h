#pragma once

#include <QString>
#include <QStringList>

// Tiny Parakeet models for the ONNX engine, written at test time by
// scripts/make-parakeet-onnx-model (Debian's python3-onnx): the full model's
// layout at tiny sizes, 16 tokens ("▁w1" ...). The joint network is scripted:
// every step emits token 5 (" w5") with the largest duration, 4 encoder frames
// of 80 ms, so a decode yields one " w5" every 0.32 s of the audio it is
// given, whatever the audio.
namespace ParakeetOnnxModels {

// Writes encoder.int8.onnx, decoder.int8.onnx, joiner.int8.onnx and tokens.txt
// into `folder`; extra arguments go to the script (e.g. {"--drop-metadata",
// "vocab_size"}). Empty on success, else the script's output.
QString generate(const QString &folder, const QStringList &extraArguments = {});

} // namespace ParakeetOnnxModels
