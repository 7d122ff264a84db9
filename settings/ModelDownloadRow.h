#pragma once

#include <QWidget>

#include "speech/DownloadableModel.h"
#include "speech/ModelDownloadStatus.h"

class ModelDownloadManager;
class QHBoxLayout;
class QProgressBar;
class SettingsLabel;

// One on-device model with its download status and the matching action:
// a spinner while checking, "Download", a cancel button with the progress
// bar while downloading, a check mark with re-download once present, a
// warning (its tooltip the failure) with "Re-download" after a failure.
// Every status comes from the shared download manager, so a download started
// elsewhere shows here too and keeps running when the row goes away.
class ModelDownloadRow : public QWidget
{
    Q_OBJECT

public:
    ModelDownloadRow(DownloadableModel model, ModelDownloadManager &downloads, QWidget *parent = nullptr);

    DownloadableModel model() const { return m_model; }
    // The status the row shows.
    ModelDownloadStatus status() const { return m_status; }
    // The status control in use (spinner, buttons); replaced when the status kind changes.
    QWidget *control() const { return m_control; }

    // Cancels, removes the model's files, then downloads it again.
    void redownload();

    static constexpr int kPadding = 12;
    static constexpr qreal kRadius = 8;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showStatus();
    QWidget *makeControl();
    void dropControl();

    DownloadableModel m_model;
    ModelDownloadManager &m_downloads;
    ModelDownloadStatus m_status;
    QHBoxLayout *m_top = nullptr;
    QWidget *m_control = nullptr;
    QProgressBar *m_progress = nullptr;
    SettingsLabel *m_progressText = nullptr;
};
