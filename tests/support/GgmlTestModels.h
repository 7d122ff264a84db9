#pragma once

#include <QString>

// Random-weight models in the legacy ggml layout that whisper.cpp's Whisper
// engine loads. Engine speed does not depend on weight values,
// so full-size models measure real speed; tiny ones exercise the plumbing.
namespace GgmlTestModels {

struct WhisperDims {
    int n_vocab = 51864; // English-only vocabulary: special token ids are fixed above it
    int n_audio_ctx = 1500;
    int n_audio_state = 8;
    int n_audio_head = 2;
    int n_audio_layer = 1;
    int n_text_ctx = 448;
    int n_text_state = 8;
    int n_text_head = 2;
    int n_text_layer = 1;
    int n_mels = 80;
    int ftype = 1; // 1 = F16 weights, 8 = Q5_0
    // When > 0, the decoder is wired so that greedy decoding emits one segment
    // per window: the words " w1000", " w1001", ... from 0.5 s to
    // scriptedSegmentEnd after the window's start. Needs
    // n_text_state >= 2 * (scriptedWords + 3). 0 leaves all weights random.
    int scriptedWords = 0;
    double scriptedSegmentEnd = 2.0;

    // whisper large-v3-turbo (the published q5_0 conversion)
    static WhisperDims largeV3Turbo();
};

// Write the model; false (and `why`) on an I/O failure.
bool writeWhisperModel(const QString &path, const WhisperDims &dims, QString *why = nullptr);

} // namespace GgmlTestModels
