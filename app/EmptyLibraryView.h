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
// While the sidebar is hidden there is nothing on screen to pick a meeting
// from: the page then says how to show it and offers "Show Sidebar" beside
// "Start recording".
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
    PLShortcutButton *showSidebarButton() const { return m_showSidebar; }

    // Whether the window's sidebar column shows (it does unless told otherwise).
    void setSidebarShown(bool shown);

    // The two actions: a recording without a calendar meeting; the chosen file imported.
    void startRecording();
    void chooseAudioFile();

Q_SIGNALS:
    void showSidebarRequested();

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
    PLShortcutButton *m_showSidebar = nullptr;
    bool m_sidebarShown = true;
};
