#pragma once

#include <QFutureWatcher>
#include <QWidget>

#include <functional>

#include "model/MarkdownExport.h"

class AppSettings;
class AppState;
class SettingsFilledButton;
class SettingsLabel;
class SettingsToggle;

// The Export page: whether exports carry the full transcript, and the export
// of the whole library as one Markdown file per meeting into a chosen folder.
// Files already in the folder are never replaced.
class ExportTab : public QWidget
{
    Q_OBJECT

public:
    // Asks for the folder to write into; an empty string means cancelled.
    using FolderChooser = std::function<QString(QWidget *parent)>;

    ExportTab(AppSettings &settings, AppState *state, QWidget *parent = nullptr);

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    SettingsToggle *transcriptSwitch() const { return m_transcript; }
    SettingsFilledButton *exportButton() const { return m_export; }
    SettingsLabel *statusLine() const { return m_status; }
    SettingsLabel *failureLine() const { return m_failure; }

    static QString statusText(qsizetype meetingCount);

    // The button's action. The files are written on a worker; the button
    // waits until they are.
    void exportAllMeetings();

Q_SIGNALS:
    void exportFinished();

private:
    void refresh();
    void showReport(const MarkdownExport::ExportReport &report);

    AppSettings &m_settings;
    AppState *m_state;
    FolderChooser m_chooseFolder;
    SettingsToggle *m_transcript;
    SettingsFilledButton *m_export;
    SettingsLabel *m_status;
    SettingsLabel *m_failure;
    QFutureWatcher<MarkdownExport::ExportReport> m_running;
};
