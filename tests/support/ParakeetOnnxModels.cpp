#include "ParakeetOnnxModels.h"

#include <QProcess>

namespace ParakeetOnnxModels {

QString generate(const QString &folder, const QStringList &extraArguments)
{
    const QStringList tinySizes{QStringLiteral("--layers"),       QStringLiteral("1"),
                                QStringLiteral("--d-model"),      QStringLiteral("32"),
                                QStringLiteral("--heads"),        QStringLiteral("2"),
                                QStringLiteral("--ff"),           QStringLiteral("64"),
                                QStringLiteral("--sub-channels"), QStringLiteral("8"),
                                QStringLiteral("--vocab"),        QStringLiteral("16"),
                                QStringLiteral("--pred-hidden"),  QStringLiteral("16"),
                                QStringLiteral("--scripted-token"), QStringLiteral("5")};
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{qEnvironmentVariable("BREVICANTO_SOURCE_DIR") + QStringLiteral("/scripts/make-parakeet-onnx-model"),
                             folder}
                     + tinySizes + extraArguments);
    if (!python.waitForFinished(120'000))
        return QStringLiteral("make-parakeet-onnx-model did not finish: ") + python.errorString();
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromLocal8Bit(python.readAll());
    return {};
}

} // namespace ParakeetOnnxModels
