/*
 * Exercises the sherpa-onnx library and the wrappers around it with real calls. One group of tests
 * fills the library's C configuration structures with recognisable values, asks for an object and
 * compares the settings the library prints on stderr, so a structure that does not match the
 * library's layout is noticed. The others go through the wrappers' create functions, which give
 * either an object or an error text, and feed them generated audio or deliberately unusable
 * models. initTestCase has to succeed first: it makes sure the library loads and writes the good
 * models that later tests open by path.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>

#include <unistd.h>

#include "support/SpeakerModels.h"
#include "support/SpokenAudio.h"
#include "support/TestMain.h"
#include "platform/OnnxModelMetadata.h"
#include "platform/SherpaEmbeddingExtractor.h"
#include "platform/SherpaModelCheck.h"
#include "platform/SherpaOnnxLibrary.h"
#include "platform/SherpaSpeakerDiarizer.h"
#include "platform/SherpaVoiceActivityDetector.h"

namespace {

// Everything written to the process's stderr while `action` runs.
template <typename Action>
QByteArray captureStderr(Action action)
{
    // The text is caught at the level of the file descriptor, so it includes what the library
    // writes itself, not only what the test code prints. If the temporary file cannot be opened,
    // action is not run and the result is empty, which makes the callers' contains checks fail.
    QTemporaryFile sink;
    if (!sink.open())
        return {};
    // Text still buffered from before the call must go to the real stderr now, or it would end up
    // in the sink.
    fflush(stderr);
    // A duplicate keeps the real stderr reachable while descriptor 2 points at the sink; without
    // it there would be nothing to restore.
    const int saved = dup(STDERR_FILENO);
    dup2(sink.handle(), STDERR_FILENO);
    action();
    // Flushed before the descriptor is switched back, so that the last buffered text of action
    // lands in the sink and not on the real stderr.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Opened a second time by name, because the sink's own descriptor shares its file offset with
    // the redirected stderr and stands behind the written text. The new one starts at byte 0. The
    // sink still exists here, as its file is removed only when it goes out of scope.
    QFile read(sink.fileName());
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data supplies
// the rows for the slot with the same name before that ending. A failing QVERIFY or QCOMPARE
// returns from its slot at once, so later steps may rely on the checks above them.
class TestSherpaOnnx : public QObject
{
    Q_OBJECT

private:
    // Holds the generated models for the whole run and is deleted with the test object. The paths
    // from seg() and emb() exist only once initTestCase has filled the "good" directory.
    QTemporaryDir m_dir;
    QString seg() const { return m_dir.filePath(QStringLiteral("good/segmentation.onnx")); }
    QString emb() const { return m_dir.filePath(QStringLiteral("good/embedding.onnx")); }

private Q_SLOTS:
    // Qt Test calls this slot before the others and runs none of them if it fails, which is why
    // they use api() without testing it for null.
    void initTestCase()
    {
        QVERIFY2(SherpaOnnxLibrary::api(), qPrintable(SherpaOnnxLibrary::unavailableReason()));
        // generate reports failure through its text: an empty string means that the models were
        // written.
        const QString error = SpeakerModels::generate(m_dir.filePath(QStringLiteral("good")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The library prints back the settings it parsed from our structures: a
    // wrong field order, size or type shows up as a wrong value here.
    void libraryEchoesEveryDiarizationField()
    {
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        sherpa::DiarizationConfig config{};
        // The fractions are sums of powers of two, such as 0.375 = 1/4 + 1/8, so a float holds
        // them exactly and they print without rounding digits. Thread counts differ between the
        // two models (3 and 5), so values taken from the wrong structure show up.
        config.segmentation = {{"/absent/seg-model.onnx", 0.375f}, 3, 1, "cpu"};
        config.embedding = {"/absent/emb-model.onnx", 5, 1, "cpu"};
        config.clustering = {4, 0.625f, 1};
        config.minDurationOn = 0.125f;
        config.minDurationOff = 0.75f;
        const sherpa::Diarizer *handle = nullptr;
        // The handle is assigned through the reference capture, since captureStderr returns only
        // the text.
        const QByteArray echo = captureStderr([&] { handle = api->createDiarizer(&config); });
        QVERIFY(!handle); // the model files do not exist
        // Searched for with contains, as the library may write other lines around the settings,
        // for instance about the missing model file. The flags set to 1 come back as True.
        QVERIFY2(echo.contains("OfflineSpeakerDiarizationConfig(segmentation=OfflineSpeakerSegmentationModelConfig("
                               "pyannote=OfflineSpeakerSegmentationPyannoteModelConfig(model=\"/absent/seg-model.onnx\", "
                               "window_shift_ratio=0.375), num_threads=3, debug=True, provider=\"cpu\"), "
                               "embedding=SpeakerEmbeddingExtractorConfig(model=\"/absent/emb-model.onnx\", num_threads=5, "
                               "debug=True, provider=\"cpu\"), clustering=FastClusteringConfig(num_clusters=4, "
                               "threshold=0.625, compute_confidence=True), min_duration_on=0.125, min_duration_off=0.75)"),
                 echo.constData());
    }

    // The same echo check for the extractor's configuration when it is handed over on its own and
    // not as a part of the diarizer's.
    void libraryEchoesEveryEmbeddingField()
    {
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        const sherpa::EmbeddingExtractorConfig config{"/absent/voice.onnx", 7, 1, "cpu"};
        const sherpa::EmbeddingExtractor *handle = nullptr;
        const QByteArray echo = captureStderr([&] { handle = api->createExtractor(&config); });
        // Creation has to fail because the path does not exist; the settings are expected on
        // stderr all the same.
        QVERIFY(!handle);
        QVERIFY2(echo.contains("SpeakerEmbeddingExtractorConfig(model=\"/absent/voice.onnx\", num_threads=7, debug=True, "
                               "provider=\"cpu\")"),
                 echo.constData());
    }

    // Every field of the offline recogniser's configuration gets a value of
    // its own (the library fills some empty ones with defaults, so none is
    // left empty) and must come back under its name.
    void libraryEchoesEveryOfflineRecognizerField()
    {
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        sherpa::PaddedOfflineRecognizerConfig padded;
        // c and m are references into padded, so every assignment below changes the one structure
        // whose address goes to the library. Made into copies, they would leave padded untouched
        // and pass a configuration detached from it.
        sherpa::OfflineRecognizerConfig &c = padded.config;
        c.feat = {8000, 96};
        sherpa::OfflineModelConfig &m = c.model;
        m.transducer = {"/absent/enc.onnx", "/absent/dec.onnx", "/absent/join.onnx"};
        m.paraformer = {"/absent/paraformer.onnx"};
        m.nemoCtc = {"/absent/nemo-ctc.onnx"};
        // The values are given by position and follow the order of the structure's fields: 17 has
        // to come back as tail_paddings and the two flags after it as the timestamp switches.
        m.whisper = {"/absent/w-enc.onnx", "/absent/w-dec.onnx", "w-lang", "w-task", 17, 1, 1};
        m.tdnn = {"/absent/tdnn.onnx"};
        m.tokens = "/absent/tokens.txt";
        m.numThreads = 6;
        m.debug = 1;
        m.provider = "cpu";
        m.modelType = "nemo_transducer";
        m.modelingUnit = "bpe";
        m.bpeVocab = "/absent/bpe.vocab";
        m.teleSpeechCtc = "/absent/tele.onnx";
        m.senseVoice = {"/absent/sense.onnx", "sv-lang", 1};
        m.moonshine = {"/absent/m-pre.onnx", "/absent/m-enc.onnx", "/absent/m-unc.onnx", "/absent/m-cac.onnx",
                       "/absent/m-mer.onnx"};
        m.fireRedAsr = {"/absent/fr-enc.onnx", "/absent/fr-dec.onnx"};
        m.dolphin = {"/absent/dolphin.onnx"};
        m.zipformerCtc = {"/absent/zip-ctc.onnx"};
        m.canary = {"/absent/c-enc.onnx", "/absent/c-dec.onnx", "c-src", "c-tgt", 1};
        m.wenetCtc = {"/absent/wenet.onnx"};
        m.omnilingual = {"/absent/omni.onnx"};
        m.medAsr = {"/absent/med.onnx"};
        // Four texts of its own kind come first, then 33, 0.25, 0.5 and 7, which must return as
        // max_new_tokens, temperature, top_p and seed. A field of the wrong size among them would
        // shift the texts behind it.
        m.funAsrNano = {"/absent/fa-adaptor.onnx", "/absent/fa-llm.onnx", "/absent/fa-embed.onnx", "/absent/fa-tok",
                        "fa-system", "fa-user", 33, 0.25f, 0.5f, 7, "fa-lang", 1, "fa-hot"};
        m.fireRedAsrCtc = {"/absent/fr-ctc.onnx"};
        // The hot words are the last field here, while the library prints them right after the
        // tokenizer. The expected text follows the printed order, this line the structure's.
        m.qwen3Asr = {"/absent/q-conv.onnx", "/absent/q-enc.onnx", "/absent/q-dec.onnx", "/absent/q-tok", 300, 44, 0.375f,
                      0.625f, 9, "q-hot"};
        m.cohereTranscribe = {"/absent/co-enc.onnx", "/absent/co-dec.onnx", "co-lang", 1, 1};
        c.lm = {"/absent/lm.onnx", 0.75f};
        c.decodingMethod = "modified_beam_search";
        c.maxActivePaths = 9;
        c.hotwordsFile = "/absent/hotwords.txt";
        c.hotwordsScore = 2.5f;
        c.ruleFsts = "/absent/rule.fst";
        c.ruleFars = "/absent/rule.far";
        c.blankPenalty = 0.125f;
        // The expected text names the second and the third value only. The first must still be
        // given, as it keeps those two in their places.
        c.homophones = {"/absent/dict", "/absent/lexicon.txt", "/absent/hr.fst"};
        const sherpa::OfflineRecognizer *handle = nullptr;
        const QByteArray echo = captureStderr([&] { handle = api->createOfflineRecognizer(&c); });
        QVERIFY(!handle); // the model files do not exist
        // Each part is looked for separately, so the order in which the library prints the groups
        // does not matter. Some parts stop before the closing bracket, as after feature_dim=96 or
        // the whisper flags, which leaves open what the library prints behind them.
        const QList<QByteArray> expected{
            "feat_config=FeatureExtractorConfig(sampling_rate=8000, feature_dim=96,",
            "transducer=OfflineTransducerModelConfig(encoder_filename=\"/absent/enc.onnx\", "
            "decoder_filename=\"/absent/dec.onnx\", joiner_filename=\"/absent/join.onnx\")",
            "paraformer=OfflineParaformerModelConfig(model=\"/absent/paraformer.onnx\")",
            "nemo_ctc=OfflineNemoEncDecCtcModelConfig(model=\"/absent/nemo-ctc.onnx\")",
            "whisper=OfflineWhisperModelConfig(encoder=\"/absent/w-enc.onnx\", decoder=\"/absent/w-dec.onnx\", "
            "language=\"w-lang\", task=\"w-task\", tail_paddings=17, enable_token_timestamps=True, "
            "enable_segment_timestamps=True",
            "fire_red_asr=OfflineFireRedAsrModelConfig(encoder=\"/absent/fr-enc.onnx\", decoder=\"/absent/fr-dec.onnx\")",
            "tdnn=OfflineTdnnModelConfig(model=\"/absent/tdnn.onnx\")",
            "zipformer_ctc=OfflineZipformerCtcModelConfig(model=\"/absent/zip-ctc.onnx\")",
            "wenet_ctc=OfflineWenetCtcModelConfig(model=\"/absent/wenet.onnx\")",
            "sense_voice=OfflineSenseVoiceModelConfig(model=\"/absent/sense.onnx\", language=\"sv-lang\", use_itn=True)",
            "moonshine=OfflineMoonshineModelConfig(preprocessor=\"/absent/m-pre.onnx\", encoder=\"/absent/m-enc.onnx\", "
            "uncached_decoder=\"/absent/m-unc.onnx\", cached_decoder=\"/absent/m-cac.onnx\", "
            "merged_decoder=\"/absent/m-mer.onnx\"",
            "dolphin=OfflineDolphinModelConfig(model=\"/absent/dolphin.onnx\")",
            "canary=OfflineCanaryModelConfig(encoder=\"/absent/c-enc.onnx\", decoder=\"/absent/c-dec.onnx\", "
            "src_lang=\"c-src\", tgt_lang=\"c-tgt\", use_pnc=True)",
            "cohere_transcribe=OfflineCohereTranscribeModelConfig(encoder=\"/absent/co-enc.onnx\", "
            "decoder=\"/absent/co-dec.onnx\", language=\"co-lang\", use_punct=True, use_itn=True)",
            "omnilingual=OfflineOmnilingualAsrCtcModelConfig(model=\"/absent/omni.onnx\")",
            "funasr_nano=OfflineFunASRNanoModelConfig(encoder_adaptor=\"/absent/fa-adaptor.onnx\", "
            "llm=\"/absent/fa-llm.onnx\", embedding=\"/absent/fa-embed.onnx\", tokenizer=\"/absent/fa-tok\", "
            "system_prompt=\"fa-system\", user_prompt=\"fa-user\", max_new_tokens=33, temperature=0.25, top_p=0.5, "
            "seed=7, language=\"fa-lang\", itn=True, hotwords=\"fa-hot\")",
            "medasr=OfflineMedAsrCtcModelConfig(model=\"/absent/med.onnx\")",
            "fire_red_asr_ctc=OfflineFireRedAsrCtcModelConfig(model=\"/absent/fr-ctc.onnx\")",
            "qwen3_asr=OfflineQwen3ASRModelConfig(conv_frontend=\"/absent/q-conv.onnx\", encoder=\"/absent/q-enc.onnx\", "
            "decoder=\"/absent/q-dec.onnx\", tokenizer=\"/absent/q-tok\", hotwords=\"q-hot\", max_total_len=300, "
            "max_new_tokens=44, temperature=0.375, top_p=0.625, seed=9)",
            "telespeech_ctc=\"/absent/tele.onnx\", tokens=\"/absent/tokens.txt\", num_threads=6, debug=True, "
            "provider=\"cpu\", model_type=\"nemo_transducer\", modeling_unit=\"bpe\", bpe_vocab=\"/absent/bpe.vocab\")",
            "lm_config=OfflineLMConfig(model=\"/absent/lm.onnx\", scale=0.75,",
            "decoding_method=\"modified_beam_search\", max_active_paths=9, hotwords_file=\"/absent/hotwords.txt\", "
            "hotwords_score=2.5, blank_penalty=0.125, rule_fsts=\"/absent/rule.fst\", rule_fars=\"/absent/rule.far\", "
            "hr=HomophoneReplacerConfig(lexicon=\"/absent/lexicon.txt\", rule_fsts=\"/absent/hr.fst\")"};
        // The message repeats the missing part and the whole echo, so a wrong value can be found
        // from the test log alone.
        for (const QByteArray &part : expected)
            QVERIFY2(echo.contains(part), QByteArray(part + "\n--- not in ---\n" + echo).constData());
    }

    // Both detector models are filled in one configuration, each with numbers of its own, so an
    // exchange of the two blocks or of neighbouring fields shows in the echo.
    void libraryEchoesEveryVoiceActivityField()
    {
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        sherpa::VadModelConfig config{};
        // In the structure the window size (1024) stands before the longest speech duration (7.5);
        // the library prints them the other way round, as the expected text below does.
        config.sileroVad = {"/absent/silero.onnx", 0.375f, 0.625f, 0.125f, 1024, 7.5f};
        config.sampleRate = 8000;
        config.numThreads = 3;
        config.provider = "cpu";
        config.debug = 1;
        config.tenVad = {"/absent/ten.onnx", 0.25f, 0.75f, 0.5f, 128, 9.5f};
        const sherpa::VoiceActivityDetector *handle = nullptr;
        // 12.5 is an argument of its own and not part of the configuration, so it is not looked
        // for in the echo.
        const QByteArray echo = captureStderr([&] { handle = api->createVad(&config, 12.5f); });
        // Unlike the other echo tests, this one does not assert that creation fails. Whatever
        // handle comes back is given up before the checks, which could leave the slot early.
        if (handle)
            api->destroyVad(handle);
        QVERIFY2(echo.contains("VadModelConfig(silero_vad=SileroVadModelConfig(model=\"/absent/silero.onnx\", "
                               "threshold=0.375, min_silence_duration=0.625, min_speech_duration=0.125, "
                               "max_speech_duration=7.5, window_size=1024"),
                 echo.constData());
        // Checked apart from the first part, so text printed between the two blocks is not pinned
        // down. The shared settings, from sample_rate on, follow the second block.
        QVERIFY2(echo.contains("ten_vad=TenVadModelConfig(model=\"/absent/ten.onnx\", threshold=0.25, "
                               "min_silence_duration=0.75, min_speech_duration=0.5, max_speech_duration=9.5, "
                               "window_size=128), sample_rate=8000, num_threads=3, provider=\"cpu\", debug=True)"),
                 echo.constData());
    }

    // Three spoken sentences with pauses between them: one stretch of speech
    // each, placed where the sentence is, and the open stretch reported while
    // a sentence is being heard.
    void voiceActivityFindsEachSentence()
    {
        // Filled with the reason when no audio could be made; the audio is then empty.
        QString why;
        std::vector<double> starts, ends;
        // The sentences are 1.5 s apart at 16,000 samples a second. starts and ends receive the
        // place of each sentence in seconds, the measure for what the detector finds.
        const std::vector<float> audio = SpokenAudio::sentencesWithPauses(
            {QStringLiteral("Good morning everyone, let us begin."), QStringLiteral("The budget is ready for review."),
             QStringLiteral("Thank you, that is all for today.")},
            1.5, 16000, &starts, &ends, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));

        auto created = SherpaVoiceActivityDetector::create({});
        // The message can be evaluated even when the check holds, so error() is asked for only
        // after ok() has said no.
        QVERIFY2(created.ok(), created.ok() ? "" : qPrintable(created.error()));
        SherpaVoiceActivityDetector &vad = *created.value();
        std::vector<SherpaVoiceActivityDetector::Segment> found;
        bool heardDuringFirst = false;
        // The audio arrives in pieces of 800 samples, 50 ms at 16 kHz, as from a live source.
        // std::min shortens the last piece, so nothing is read past the end: with 2,000 samples
        // the pieces are 800, 800 and 400.
        for (size_t at = 0; at < audio.size(); at += 800) {
            vad.acceptWaveform(audio.data() + at, int(std::min<size_t>(800, audio.size() - at)));
            // The time at the end of the piece just handed over. For a first sentence from 0.5 s
            // to 2.5 s, speech must be reported at least once between 1.3 s and 2.3 s; the margins
            // leave the detector time to react.
            const double now = double(at + 800) / 16000;
            if (now > starts[0] + 0.8 && now < ends[0] - 0.2)
                heardDuringFirst = heardDuringFirst || vad.isSpeechDetected();
            // One piece may complete a stretch, so the finished ones are taken until none is left.
            // They are moved, as each holds its samples.
            while (auto segment = vad.takeSegment())
                found.push_back(std::move(*segment));
        }
        // Ends the input, so that a stretch still open at the end of the audio is finished and can
        // be taken by the loop below.
        vad.flush();
        while (auto segment = vad.takeSegment())
            found.push_back(std::move(*segment));
        QVERIFY(heardDuringFirst);
        QCOMPARE(found.size(), size_t(3));
        for (size_t i = 0; i < 3; ++i) {
            // A segment's start counts samples from the beginning of the input. Start 8,000 with
            // 24,000 samples means 0.5 s to 2.0 s. The detector need not hit the edges exactly:
            // 0.4 s is allowed at the start and 0.5 s at the end.
            const double start = double(found[i].start) / 16000;
            const double end = start + double(found[i].samples.size()) / 16000;
            QVERIFY2(std::abs(start - starts[i]) < 0.4 && std::abs(end - ends[i]) < 0.5,
                     qPrintable(QStringLiteral("sentence %1: %2-%3 s, spoken %4-%5 s")
                                    .arg(i).arg(start).arg(end).arg(starts[i]).arg(ends[i])));
            // The first sample of the stretch must be the one at that index of the input, which
            // ties the reported start to the samples delivered with it.
            QCOMPARE(found[i].samples.front(), audio[size_t(found[i].start)]);
        }
        QVERIFY(!vad.isSpeechDetected());

        // Heard again after a reset, the same stretches lie in the same places
        // when only where they lie is taken.
        vad.reset();
        // An extent carries the start and a sample count but no samples. Fed in the same pieces,
        // the detector has to give equal numbers, which also requires reset to begin the sample
        // count at 0 again.
        std::vector<SherpaVoiceActivityDetector::Extent> extents;
        for (size_t at = 0; at < audio.size(); at += 800) {
            vad.acceptWaveform(audio.data() + at, int(std::min<size_t>(800, audio.size() - at)));
            while (auto extent = vad.takeSegmentExtent())
                extents.push_back(*extent);
        }
        vad.flush();
        while (auto extent = vad.takeSegmentExtent())
            extents.push_back(*extent);
        QCOMPARE(extents.size(), found.size());
        for (size_t i = 0; i < extents.size(); ++i) {
            QCOMPARE(extents[i].start, found[i].start);
            QCOMPARE(extents[i].count, found[i].samples.size());
        }
        // With everything taken, a further call gives nothing rather than the last extent again.
        QVERIFY(!vad.takeSegmentExtent());

        // A model path that leads nowhere must end in an error that names the file, not in a
        // detector.
        const auto missing = SherpaVoiceActivityDetector::create({QStringLiteral("/absent/silero_vad.onnx")});
        QVERIFY(!missing.ok());
        QVERIFY2(missing.error().contains(QStringLiteral("silero_vad.onnx")), qPrintable(missing.error()));
    }

    // The good models must pass the same checks that refuse the damaged ones below; otherwise a
    // check that refuses everything would go unnoticed. An empty text from a check means the model
    // is usable. Metadata values are text, so numbers are compared as strings.
    void metadataIsReadWithoutTheLibrary()
    {
        const auto metadata = OnnxModelMetadata::read(seg());
        QVERIFY2(metadata.ok(), metadata.ok() ? "" : qPrintable(metadata.error()));
        QCOMPARE(metadata.value().value(QStringLiteral("window_size")), QStringLiteral("160000"));
        QCOMPARE(metadata.value().value(QStringLiteral("num_classes")), QStringLiteral("7"));
        QVERIFY(SherpaModelCheck::checkSegmentationModel(seg()).isEmpty());
        QVERIFY(SherpaModelCheck::checkEmbeddingModel(emb()).isEmpty());
    }

    // Models the library would exit or crash on are refused before it sees them.
    void unusableModelsAreRefusedWithAReason_data()
    {
        // arguments go to the model generator, damage is done to the finished segmentation file,
        // and expected is a piece of the error text. The first three rows make models with
        // unsuitable metadata, the last three spoil or remove a file that was generated normally.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing segmentation key") << QStringList{"--drop-metadata", "receptive_field_shift"} << QString()
                                                  << QStringLiteral("no \"receptive_field_shift\"");
        QTest::newRow("missing embedding key") << QStringList{"--drop-metadata", "output_dim"} << QString()
                                               << QStringLiteral("no \"output_dim\"");
        QTest::newRow("unknown framework") << QStringList{"--framework", "nemo"} << QString()
                                           << QStringLiteral("unknown \"framework\"");
        QTest::newRow("truncated file") << QStringList() << QStringLiteral("truncate")
                                        << QStringLiteral("damaged or not an ONNX model");
        QTest::newRow("not a model") << QStringList() << QStringLiteral("text")
                                     << QStringLiteral("damaged or not an ONNX model");
        QTest::newRow("missing file") << QStringList() << QStringLiteral("remove") << QStringLiteral("is missing");
    }

    // Models are made anew in a directory for each row, so the damage never reaches the good
    // models in m_dir.
    void unusableModelsAreRefusedWithAReason()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Generating must succeed even for the unsuitable models, so that the refusal tested below
        // comes from create.
        const QString error = SpeakerModels::generate(dir.path(), arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString segmentation = dir.filePath(QStringLiteral("segmentation.onnx"));
        const QString embedding = dir.filePath(QStringLiteral("embedding.onnx"));
        QFile target(segmentation);
        // An empty damage matches no branch and leaves the file as generated. Half of a model
        // keeps its beginning, so looking at the first bytes alone would not reveal the cut.
        if (damage == QLatin1String("truncate"))
            QVERIFY(target.resize(target.size() / 2));
        else if (damage == QLatin1String("text")) {
            // Replaces the whole content with text; closing the file writes it out before create
            // opens the same path.
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            target.write("<html>Not found</html>");
            target.close();
        } else if (damage == QLatin1String("remove"))
            QVERIFY(target.remove());

        SherpaSpeakerDiarizer::Settings settings;
        settings.segmentationModel = segmentation;
        settings.embeddingModel = embedding;
        // Runs in the test's own process, where a library that exits or crashes would end the
        // whole run. The refusal must therefore come back as an error.
        const auto diarizer = SherpaSpeakerDiarizer::create(settings);
        QVERIFY(!diarizer.ok());
        QVERIFY2(diarizer.error().contains(expected), qPrintable(diarizer.error()));
    }

    void twoVoicesAreToldApart()
    {
        SherpaSpeakerDiarizer::Settings settings;
        settings.segmentationModel = seg();
        settings.embeddingModel = emb();
        settings.numThreads = 1;
        auto created = SherpaSpeakerDiarizer::create(settings);
        QVERIFY2(created.ok(), created.ok() ? "" : qPrintable(created.error()));
        const auto &diarizer = created.value();
        QCOMPARE(diarizer->sampleRate(), 16000);

        // Four turns of 6 s, 24 s in all, with the two voices taking turns: 0-6, 6-12, 12-18 and
        // 18-24 s.
        const std::vector<float> audio = SpeakerModels::alternatingVoices(4, 6.0);
        int progressCalls = 0;
        const auto result = diarizer->process(audio, [&](int, int) { ++progressCalls; });
        QVERIFY2(result.ok(), result.ok() ? "" : qPrintable(result.error()));
        QVERIFY(progressCalls > 0);
        QCOMPARE(result.value().speakerCount, 2);
        const auto &segments = result.value().segments;
        QCOMPARE(segments.size(), 4);
        // Turn i is expected from 6·i to 6·(i+1) seconds, within 0.1 s. Even turns must have the
        // speaker of turn 0 and odd ones another; with a speaker count of 2, both odd turns then
        // belong to the same voice.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(std::abs(segments[i].start - 6.0f * i) < 0.1f);
            QVERIFY(std::abs(segments[i].end - 6.0f * (i + 1)) < 0.1f);
            QCOMPARE(segments[i].speaker == segments[0].speaker, i % 2 == 0);
        }

        auto extractor = SherpaEmbeddingExtractor::create(emb(), 1);
        QVERIFY2(extractor.ok(), extractor.ok() ? "" : qPrintable(extractor.error()));
        // Three seconds from within one turn each: the first starts at 0 s, the second at 6 s,
        // where the other voice begins. Neither reaches a change of voice.
        const auto low = extractor.value()->compute(audio.data(), 16000 * 3, 16000);
        const auto high = extractor.value()->compute(audio.data() + 16000 * 6, 16000 * 3, 16000);
        QVERIFY(low.ok() && high.ok());
        QCOMPARE(int(low.value().size()), extractor.value()->dimension());
        QCOMPARE(extractor.value()->dimension(), 4);
        // [low voice, high voice, constant, 0]: each voice fills its own component.
        QVERIFY(low.value()[0] > 5.0f && low.value()[1] == 0.0f);
        QVERIFY(high.value()[1] > 5.0f && high.value()[0] == 0.0f);
        // Ten samples are less than a millisecond at 16 kHz; the extractor must answer with an
        // error and not with a vector.
        const auto tooShort = extractor.value()->compute(audio.data(), 10, 16000);
        QVERIFY(!tooShort.ok());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSherpaOnnx)
#include "TestSherpaOnnx.moc"
