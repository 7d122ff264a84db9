#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class PLShortcutButton;
class PLTextLabel;

// The detail column's page when no smart list is active and no meeting is
// current. With an empty library it welcomes the user with "Start recording"
// and "Import audio file…"; with meetings in the library it says that none is
// selected and offers "Start recording" alone. The variant follows the library.
class EmptyLibraryView : public QWidget
{
    Q_OBJECT

public:
    // Runs the audio-file chooser; none when cancelled.
    using AudioChooser = std::function<std::optional<QUrl>(QWidget *parent)>;

    static constexpr int kSecondLineMaximumWidth = 400;

    EmptyLibraryView(AppState &state, AudioChooser chooseAudio, QWidget *parent = nullptr);

    QString heading() const;
    QString secondLine() const;
    PLTextLabel *secondLineLabel() const { return m_secondLine; }
    PLShortcutButton *startButton() const { return m_start; }
    PLShortcutButton *importButton() const { return m_import; }

    // The two actions: a recording without a calendar meeting; the chosen file imported.
    void startRecording();
    void chooseAudioFile();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    AudioChooser m_chooseAudio;
    PLTextLabel *m_heading = nullptr;
    PLTextLabel *m_secondLine = nullptr;
    PLShortcutButton *m_start = nullptr;
    PLShortcutButton *m_import = nullptr;
};
