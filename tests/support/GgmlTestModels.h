#pragma once

#include <QString>

// Random-weight models in the legacy ggml layout that whisper.cpp's Whisper
// and Parakeet engines load. Engine speed does not depend on weight values,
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

struct ParakeetDims {
    int n_vocab = 8192;
    int n_audio_ctx = 3200;
    int n_audio_state = 1024;
    int n_audio_head = 8;
    int n_audio_layer = 24;
    int n_mels = 128;
    int ftype = 7; // 7 = Q8_0
    int n_fft = 512;
    int subsampling_factor = 8;
    int n_subsampling_channels = 256;
    int n_conv_kernel = 9;
    int n_pred_dim = 640;
    int n_pred_layers = 2;
    int n_tdt_durations = 5;
    int n_max_tokens = 10;
    // When >= 0, the joint network's output bias makes every decoding step
    // emit this token with the largest duration (4 frames of 80 ms): a fixed
    // number of tokens per second whatever the audio, as in speech, so that
    // decoding costs what it does on real speech. -1 leaves the bias random.
    int scriptedToken = -1;

    // parakeet-tdt-0.6b-v3 (the published q8_0 conversion)
    static ParakeetDims tdt06bV3() { return {}; }
};

// Write the model; false (and `why`) on an I/O failure.
bool writeWhisperModel(const QString &path, const WhisperDims &dims, QString *why = nullptr);
bool writeParakeetModel(const QString &path, const ParakeetDims &dims, QString *why = nullptr);

// The tiny Parakeet model of the engine's own generator script, written by
// running it from the installed engine tree. Empty string on success.
QString generateTinyParakeetModel(const QString &path);
// That model with its joint network's output biased so that every encoder
// frame (80 ms) emits the token "d" and advances one frame: it writes "ddd…"
// for any audio. Empty string on success.
QString generateScriptedTinyParakeetModel(const QString &path);

} // namespace GgmlTestModels
