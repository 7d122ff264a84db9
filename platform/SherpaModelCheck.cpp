#include "platform/SherpaModelCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

#include "platform/OnnxModelMetadata.h"

namespace SherpaModelCheck {

namespace {

// A required whole-number key that must satisfy `valid`.
QString checkInteger(const OnnxModelMetadata::Map &metadata, const QString &name, const char *key,
                     const std::function<bool(qint64)> &valid, qint64 *out = nullptr,
                     const QString &kind = QStringLiteral("speaker"))
{
    const QString k = QLatin1String(key);
    if (!metadata.contains(k))
        return QStringLiteral("The model file %1 is not a usable %2 model (no \"%3\").").arg(name, kind, k);
    bool ok = false;
    const qint64 value = metadata.value(k).trimmed().toLongLong(&ok);
    if (!ok || !valid(value))
        return QStringLiteral("The model file %1 is not a usable %2 model (bad \"%3\").").arg(name, kind, k);
    if (out)
        *out = value;
    return {};
}

bool positive(qint64 v) { return v > 0; }

// The ids of a token list, one "piece id" line each; empty when a line has none.
QString readTokenIds(const QString &path, QSet<qint64> *ids)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The model file %1 cannot be opened: %2").arg(name, file.errorString());
    int line = 0;
    while (!file.atEnd()) {
        const QByteArray text = file.readLine();
        ++line;
        if (text.trimmed().isEmpty())
            continue;
        // The id is the last field; a piece may itself be a space.
        const QByteArray trimmed = text.trimmed();
        const qsizetype space = trimmed.lastIndexOf(' ');
        bool ok = false;
        const qint64 id = trimmed.mid(space + 1).toLongLong(&ok);
        if (!ok || id < 0 || ids->contains(id))
            return QStringLiteral("The model file %1 is not a usable token list (line %2).").arg(name).arg(line);
        ids->insert(id);
    }
    return {};
}

} // namespace

QString checkSegmentationModel(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const auto metadata = OnnxModelMetadata::read(path);
    if (!metadata)
        return metadata.error();
    const auto &m = metadata.value();
    qint64 speakers = 0;
    qint64 classes = 0;
    QString problem;
    if (!(problem = checkInteger(m, name, "sample_rate", [](qint64 v) { return v == 16000; })).isEmpty()
        || !(problem = checkInteger(m, name, "window_size", positive)).isEmpty()
        || !(problem = checkInteger(m, name, "receptive_field_size", positive)).isEmpty()
        || !(problem = checkInteger(m, name, "receptive_field_shift", positive)).isEmpty()
        || !(problem = checkInteger(m, name, "num_speakers", [](qint64 v) { return v > 0 && v <= 16; }, &speakers)).isEmpty()
        || !(problem = checkInteger(m, name, "powerset_max_classes", [](qint64 v) { return v == 2; })).isEmpty()
        || !(problem = checkInteger(m, name, "num_classes", positive, &classes)).isEmpty())
        return problem;
    // Powerset classes: silence, each speaker alone, each pair of speakers.
    if (classes != 1 + speakers + speakers * (speakers - 1) / 2)
        return QStringLiteral("The model file %1 is not a usable speaker model (bad \"num_classes\").").arg(name);
    return {};
}

QString checkEmbeddingModel(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const auto metadata = OnnxModelMetadata::read(path);
    if (!metadata)
        return metadata.error();
    const auto &m = metadata.value();
    const QString framework = m.value(QStringLiteral("framework"));
    if (framework != QLatin1String("wespeaker") && framework != QLatin1String("3d-speaker"))
        return QStringLiteral("The model file %1 is not a usable speaker model (unknown \"framework\").").arg(name);
    QString problem;
    if (!(problem = checkInteger(m, name, "output_dim", [](qint64 v) { return v > 0 && v <= 8192; })).isEmpty()
        || !(problem = checkInteger(m, name, "sample_rate", [](qint64 v) { return v >= 8000 && v <= 48000; })).isEmpty()
        || !(problem = checkInteger(m, name, "normalize_samples", [](qint64 v) { return v == 0 || v == 1; })).isEmpty())
        return problem;
    if (!m.contains(QStringLiteral("language")))
        return QStringLiteral("The model file %1 is not a usable speaker model (no \"language\").").arg(name);
    const QString normalize = m.value(QStringLiteral("feature_normalize_type"));
    if (!normalize.isEmpty() && normalize != QLatin1String("global-mean"))
        return QStringLiteral("The model file %1 is not a usable speaker model (bad \"feature_normalize_type\").").arg(name);
    return {};
}

QString checkParakeetModel(const QString &encoder, const QString &decoder, const QString &joiner,
                           const QString &tokens)
{
    const QString kind = QStringLiteral("Parakeet");
    const QString name = QFileInfo(encoder).fileName();
    const auto metadata = OnnxModelMetadata::read(encoder);
    if (!metadata)
        return metadata.error();
    const auto &m = metadata.value();
    qint64 vocabulary = 0;
    QString problem;
    // Each of these the library reads without a fallback: it ends the process when one is missing.
    if (!(problem = checkInteger(m, name, "vocab_size", [](qint64 v) { return v > 0 && v < (1 << 20); }, &vocabulary, kind)).isEmpty()
        || !(problem = checkInteger(m, name, "subsampling_factor", [](qint64 v) { return v > 0 && v <= 64; }, nullptr, kind)).isEmpty()
        || !(problem = checkInteger(m, name, "pred_rnn_layers", [](qint64 v) { return v > 0 && v <= 16; }, nullptr, kind)).isEmpty()
        || !(problem = checkInteger(m, name, "pred_hidden", [](qint64 v) { return v > 0 && v <= 8192; }, nullptr, kind)).isEmpty())
        return problem;
    if (!m.contains(QStringLiteral("normalize_type")))
        return QStringLiteral("The model file %1 is not a usable Parakeet model (no \"normalize_type\").").arg(name);
    // We hand the library 128 mel bands, what Parakeet is trained on.
    if (m.contains(QStringLiteral("feat_dim"))
        && !(problem = checkInteger(m, name, "feat_dim", [](qint64 v) { return v == 128; }, nullptr, kind)).isEmpty())
        return problem;
    // Without it the library decodes as a plain transducer and reads durations as tokens.
    if (!m.value(QStringLiteral("url")).contains(QLatin1String("tdt"), Qt::CaseInsensitive))
        return QStringLiteral("The model file %1 is not a Parakeet TDT model (no \"tdt\" in \"url\").").arg(name);

    for (const QString &part : {decoder, joiner}) {
        if (const auto read = OnnxModelMetadata::read(part); !read)
            return read.error();
    }
    // The joiner emits ids up to the blank, vocab_size: each must have its piece.
    QSet<qint64> ids;
    if (!(problem = readTokenIds(tokens, &ids)).isEmpty())
        return problem;
    for (qint64 id = 0; id <= vocabulary; ++id) {
        if (!ids.contains(id))
            return QStringLiteral("The model file %1 lacks token %2 of the %3 the model emits.")
                .arg(QFileInfo(tokens).fileName()).arg(id).arg(vocabulary + 1);
    }
    return {};
}

} // namespace SherpaModelCheck
