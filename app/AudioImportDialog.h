#pragma once

#include <QFileDialog>
#include <QUrl>

#include <optional>

// The one chooser for audio to import, shared by the "Import Audio…" command,
// the empty library page and the sidebar's import button: single files of the
// accepted kinds (WAV, MPEG-4 audio, MP3, AIFF, CAF), no folders.
class AudioImportDialog : public QFileDialog
{
    Q_OBJECT

public:
    static inline const QString kMessage = QStringLiteral("Choose an audio file to import and transcribe");
    static inline const QString kPrompt = QStringLiteral("Import");

    explicit AudioImportDialog(QWidget *parent = nullptr);

    // The name filter of the accepted kinds.
    static QString audioFilter();

    // Runs the chooser modally; the chosen file, or none when cancelled.
    static std::optional<QUrl> choose(QWidget *parent);
};
