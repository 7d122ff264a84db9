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

// The offline recogniser. Its model configuration has a slot for every model
// family the library knows; we fill the transducer's and leave the rest empty.
struct OneFileModelConfig
{
    const char *model;
};

struct OfflineTransducerModelConfig
{
    const char *encoder;
    const char *decoder;
    const char *joiner;
};

struct OfflineWhisperModelConfig
{
    const char *encoder;
    const char *decoder;
    const char *language;
    const char *task;
    int32_t tailPaddings;
    int32_t tokenTimestamps;
    int32_t segmentTimestamps;
};

struct OfflineSenseVoiceModelConfig
{
    const char *model;
    const char *language;
    int32_t useItn;
};

struct OfflineMoonshineModelConfig
{
    const char *preprocessor;
    const char *encoder;
    const char *uncachedDecoder;
    const char *cachedDecoder;
    const char *mergedDecoder;
};

struct OfflineFireRedAsrModelConfig
{
    const char *encoder;
    const char *decoder;
};

struct OfflineCanaryModelConfig
{
    const char *encoder;
    const char *decoder;
    const char *srcLang;
    const char *tgtLang;
    int32_t usePnc;
};

struct OfflineFunAsrNanoModelConfig
{
    const char *encoderAdaptor;
    const char *llm;
    const char *embedding;
    const char *tokenizer;
    const char *systemPrompt;
    const char *userPrompt;
    int32_t maxNewTokens;
    float temperature;
    float topP;
    int32_t seed;
    const char *language;
    int32_t itn;
    const char *hotwords;
};

struct OfflineQwen3AsrModelConfig
{
    const char *convFrontend;
    const char *encoder;
    const char *decoder;
    const char *tokenizer;
    int32_t maxTotalLen;
    int32_t maxNewTokens;
    float temperature;
    float topP;
    int32_t seed;
    const char *hotwords;
};

struct OfflineCohereTranscribeModelConfig
{
    const char *encoder;
    const char *decoder;
    const char *language;
    int32_t usePunct;
    int32_t useItn;
};

struct OfflineModelConfig
{
    OfflineTransducerModelConfig transducer;
    OneFileModelConfig paraformer;
    OneFileModelConfig nemoCtc;
    OfflineWhisperModelConfig whisper;
    OneFileModelConfig tdnn;
    const char *tokens;
    int32_t numThreads;
    int32_t debug;
    const char *provider;
    const char *modelType; // "nemo_transducer" for Parakeet TDT
    const char *modelingUnit;
    const char *bpeVocab;
    const char *teleSpeechCtc;
    OfflineSenseVoiceModelConfig senseVoice;
    OfflineMoonshineModelConfig moonshine;
    OfflineFireRedAsrModelConfig fireRedAsr;
    OneFileModelConfig dolphin;
    OneFileModelConfig zipformerCtc;
    OfflineCanaryModelConfig canary;
    OneFileModelConfig wenetCtc;
    OneFileModelConfig omnilingual;
    OneFileModelConfig medAsr;
    OfflineFunAsrNanoModelConfig funAsrNano;
    OneFileModelConfig fireRedAsrCtc;
    OfflineQwen3AsrModelConfig qwen3Asr;
    OfflineCohereTranscribeModelConfig cohereTranscribe;
};

struct FeatureConfig
{
    int32_t sampleRate;
    int32_t featureDim;
};

struct OfflineLanguageModelConfig
{
    const char *model;
    float scale;
};

struct HomophoneReplacerConfig
{
    const char *dictDir;
    const char *lexicon;
    const char *ruleFsts;
};

struct OfflineRecognizerConfig
{
    FeatureConfig feat;
    OfflineModelConfig model;
    OfflineLanguageModelConfig lm;
    const char *decodingMethod; // "greedy_search" or "modified_beam_search"
    int32_t maxActivePaths;
    const char *hotwordsFile;
    float hotwordsScore;
    const char *ruleFsts;
    const char *ruleFars;
    float blankPenalty;
    HomophoneReplacerConfig homophones;
};

// What callers hand to createOfflineRecognizer: the configuration followed by
// zeroed room, so that fields a later library version appends read as empty.
struct PaddedOfflineRecognizerConfig
{
    OfflineRecognizerConfig config{};
    char tail[512]{};
};

// Opaque handles.
struct VoiceActivityDetector;
struct Diarizer;
struct DiarizationResult;
struct EmbeddingExtractor;
struct FeatureStream;
struct OfflineRecognizer;
struct OfflineStream;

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

    const OfflineRecognizer *(*createOfflineRecognizer)(const OfflineRecognizerConfig *);
    void (*destroyOfflineRecognizer)(const OfflineRecognizer *);
    const OfflineStream *(*createOfflineStream)(const OfflineRecognizer *);
    void (*destroyOfflineStream)(const OfflineStream *);
    void (*offlineAcceptWaveform)(const OfflineStream *, int32_t sampleRate, const float *samples, int32_t count);
    void (*decodeOfflineStream)(const OfflineRecognizer *, const OfflineStream *);
    // The result as JSON: "text", "tokens", "timestamps" (seconds from the stream's start) and more.
    const char *(*offlineResultJson)(const OfflineStream *);
    void (*destroyOfflineResultJson)(const char *);
};

} // namespace sherpa
