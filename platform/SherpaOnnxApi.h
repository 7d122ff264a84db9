#pragma once

#include <cstdint>

// Our own declarations of the parts of sherpa-onnx's C interface that we use
// (version 1.13.8, loaded at run time by SherpaOnnxLibrary). The library ships
// no header; these layouts were taken from the structures its JavaScript
// binding builds field by field, and TestSherpaOnnxLayout makes the real
// library print back every field it parsed, so a slip here fails the tests.
namespace sherpa {

struct PyannoteSegmentationConfig
{
    const char *model;
    float windowShiftRatio; // shift between analysis windows, as a fraction of the 10 s window
};

struct SegmentationModelConfig
{
    PyannoteSegmentationConfig pyannote;
    int32_t numThreads;
    int32_t debug;
    const char *provider;
};

struct EmbeddingExtractorConfig
{
    const char *model;
    int32_t numThreads;
    int32_t debug;
    const char *provider;
};

struct FastClusteringConfig
{
    int32_t numClusters; // > 0: exactly this many speakers; otherwise the threshold decides
    float threshold;     // cosine-distance threshold of the agglomerative clustering
    int32_t computeConfidence;
};

struct DiarizationConfig
{
    SegmentationModelConfig segmentation;
    EmbeddingExtractorConfig embedding;
    FastClusteringConfig clustering;
    float minDurationOn;  // speech stretches shorter than this are dropped (seconds)
    float minDurationOff; // pauses shorter than this are bridged (seconds)
};

struct DiarizationSegment
{
    float start;
    float end;
    int32_t speaker;
    float confidence;
};

struct SileroVadModelConfig
{
    const char *model;
    float threshold;          // speech probability above which a window counts as speech
    float minSilenceDuration; // seconds of silence that end a speech segment
    float minSpeechDuration;  // seconds of speech before a segment starts
    int32_t windowSize;       // samples per model window (512 at 16 kHz)
    float maxSpeechDuration;  // seconds after which a segment is cut
};

// The second model the detector can run; we leave its model empty.
struct TenVadModelConfig
{
    const char *model;
    float threshold;
    float minSilenceDuration;
    float minSpeechDuration;
    int32_t windowSize;
    float maxSpeechDuration;
};

struct VadModelConfig
{
    SileroVadModelConfig sileroVad;
    int32_t sampleRate;
    int32_t numThreads;
    const char *provider;
    int32_t debug;
    TenVadModelConfig tenVad;
};

struct SpeechSegment
{
    int32_t start; // first sample, counted from the first sample the detector was given
    float *samples;
    int32_t count;
};

// Opaque handles.
struct VoiceActivityDetector;
struct Diarizer;
struct DiarizationResult;
struct EmbeddingExtractor;
struct FeatureStream;

using ProgressCallback = int32_t (*)(int32_t processedChunks, int32_t totalChunks, void *arg);

// The functions, resolved by name from the shared library.
struct Api
{
    const char *(*versionString)();

    const Diarizer *(*createDiarizer)(const DiarizationConfig *);
    void (*destroyDiarizer)(const Diarizer *);
    int32_t (*diarizerSampleRate)(const Diarizer *);
    void (*setDiarizerConfig)(const Diarizer *, const DiarizationConfig *);
    const DiarizationResult *(*process)(const Diarizer *, const float *samples, int32_t count);
    const DiarizationResult *(*processWithCallback)(const Diarizer *, const float *samples, int32_t count,
                                                    ProgressCallback, void *arg);
    int32_t (*resultSpeakerCount)(const DiarizationResult *);
    int32_t (*resultSegmentCount)(const DiarizationResult *);
    const DiarizationSegment *(*resultSortedSegments)(const DiarizationResult *);
    void (*destroySegments)(const DiarizationSegment *);
    void (*destroyResult)(const DiarizationResult *);

    const EmbeddingExtractor *(*createExtractor)(const EmbeddingExtractorConfig *);
    void (*destroyExtractor)(const EmbeddingExtractor *);
    int32_t (*extractorDimension)(const EmbeddingExtractor *);
    const FeatureStream *(*extractorCreateStream)(const EmbeddingExtractor *);
    int32_t (*extractorIsReady)(const EmbeddingExtractor *, const FeatureStream *);
    const float *(*extractorCompute)(const EmbeddingExtractor *, const FeatureStream *);
    void (*destroyEmbedding)(const float *);

    void (*streamAcceptWaveform)(const FeatureStream *, int32_t sampleRate, const float *samples, int32_t count);
    void (*streamInputFinished)(const FeatureStream *);
    void (*destroyStream)(const FeatureStream *);

    const VoiceActivityDetector *(*createVad)(const VadModelConfig *, float bufferSizeInSeconds);
    void (*destroyVad)(const VoiceActivityDetector *);
    void (*vadAcceptWaveform)(const VoiceActivityDetector *, const float *samples, int32_t count);
    int32_t (*vadEmpty)(const VoiceActivityDetector *);
    int32_t (*vadDetected)(const VoiceActivityDetector *);
    void (*vadPop)(const VoiceActivityDetector *);
    const SpeechSegment *(*vadFront)(const VoiceActivityDetector *);
    void (*destroySpeechSegment)(const SpeechSegment *);
    void (*vadReset)(const VoiceActivityDetector *);
    void (*vadFlush)(const VoiceActivityDetector *);
};

} // namespace sherpa
