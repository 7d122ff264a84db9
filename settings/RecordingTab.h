#pragma once

#include <QList>
#include <QWidget>

class AppSettings;
class ModelDownloadManager;
class ModelDownloadRow;
class SettingsToggle;

// The Recording page: the speaker-identification switch, then one download
// row per transcription and speaker model, in a fixed order.
class RecordingTab : public QWidget
{
    Q_OBJECT

public:
    RecordingTab(AppSettings &settings, ModelDownloadManager &downloads, QWidget *parent = nullptr);

    SettingsToggle *speakerSwitch() const { return m_speakers; }
    const QList<ModelDownloadRow *> &rows() const { return m_rows; }

private:
    AppSettings &m_settings;
    SettingsToggle *m_speakers;
    QList<ModelDownloadRow *> m_rows;
};
