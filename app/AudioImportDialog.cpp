/*
 * Configures a file chooser for one existing audio file, starting in the home folder, and returns
 * the pick as a URL.
 */
#include "app/AudioImportDialog.h"

AudioImportDialog::AudioImportDialog(QWidget *parent) : QFileDialog(parent)
{
    setWindowTitle(kMessage);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(audioFilter());
    setLabelText(QFileDialog::Accept, kPrompt);
    setDirectory(QDir::homePath());
}

QString AudioImportDialog::audioFilter()
{
    // Only the label is translated; the patterns stay literal, so no translation can change which
    // files match.
    return tr("Audio files") + QStringLiteral(" (*.wav *.wave *.m4a *.mp4 *.aac *.mp3 *.aif *.aiff *.aifc *.caf)");
}

std::optional<QUrl> AudioImportDialog::choose(QWidget *parent)
{
    AudioImportDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}
