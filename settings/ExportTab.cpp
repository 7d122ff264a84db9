/*
 * Runs the export of all meetings from a button and reports how it went. A click takes a snapshot
 * of the meetings and the transcript choice, asks for a folder and hands the writing to a worker;
 * the future watcher then brings the report back to the page. refresh derives the switch, the
 * button and the status line from the settings, the app state and the running future, so it must
 * be called whenever one of them changes.
 */
#include "settings/ExportTab.h"

#include <QFileDialog>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "model/MarkdownExport.h"
#include "settings/SettingsFilledButton.h"
#include "settings/SettingsToggle.h"
#include "state/AppState.h"
#include "platform/WaitingWork.h"

namespace {

// The default folder chooser, replaceable through setFolderChooser. It blocks in a modal dialog
// and returns an empty string on cancel, which exportAllMeetings takes as a reason to stop.
QString chooseFolder(QWidget *parent)
{
    QFileDialog dialog(parent, QObject::tr("Choose a folder \u2014 one Markdown file per meeting will be written here"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Export Here"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

ExportTab::ExportTab(AppSettings &settings, AppState *state, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_state(state), m_chooseFolder(&chooseFolder)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    page->addWidget(SettingsPage::header(
        QStringLiteral("Export"),
        QStringLiteral("Your meetings are yours. Export any meeting as open Markdown \u2014 summary, notes, and "
                       "transcript \u2014 with no lock-in. Right-click a meeting in the sidebar to copy or export "
                       "just that one.")));
    m_transcript = new SettingsToggle(QStringLiteral("Include the full transcript"),
                                      QStringLiteral("When off, exports contain only the summary, insights, and your notes."),
                                      this);
    m_transcript->subtitle()->setColorToken(PLColorToken::ink4Text);
    page->addWidget(m_transcript);

    auto *block = SettingsPage::column(8);
    m_export = new SettingsFilledButton(QStringLiteral("Export all meetings\u2026"),
                                        QStringLiteral("square.and.arrow.up.on.square"), this);
    block->addWidget(m_export, 0, Qt::AlignLeft);
    m_status = new SettingsLabel(QString(), 11, QFont::Normal, PLColorToken::ink4Text, this);
    block->addWidget(m_status);
    m_failure = SettingsPage::wrapping(QString(), 11, PLColorToken::recText, this);
    m_failure->hide();
    block->addWidget(m_failure);
    page->addLayout(block);

    // The switch writes the setting, and the setting's change signal sets the switch through
    // refresh, so a change made elsewhere shows here too.
    connect(m_transcript, &SettingsToggle::toggled, &m_settings, &AppSettings::setExportIncludeTranscript);
    connect(&m_settings, &AppSettings::exportIncludeTranscriptChanged, this, &ExportTab::refresh);
    connect(m_export, &QAbstractButton::clicked, this, &ExportTab::exportAllMeetings);
    // The watcher signals in the thread it lives in, so showReport may touch widgets; result()
    // does not block, as the future is finished by then.
    connect(&m_running, &QFutureWatcherBase::finished, this, [this] { showReport(m_running.result()); });
    // The state may be null; the page then counts no meetings and keeps the button disabled.
    if (m_state)
        connect(m_state, &AppState::meetingsChanged, this, &ExportTab::refresh);
    refresh();
}

// For 12 meetings the text reads "Writes one Markdown file per meeting (12) into a folder you
// choose."
QString ExportTab::statusText(qsizetype meetingCount)
{
    if (meetingCount == 0)
        return QStringLiteral("No meetings to export yet.");
    return QStringLiteral("Writes one Markdown file per meeting (") + QString::number(meetingCount)
        + QStringLiteral(") into a folder you choose.");
}

void ExportTab::exportAllMeetings()
{
    // One export at a time: a second setFuture would make the watcher drop the first one's report.
    if (!m_state || m_state->meetings().isEmpty() || m_running.isRunning())
        return;
    // What is exported is decided now, before the folder is asked for.
    const QList<Meeting> meetings = m_state->meetings();
    const bool includeTranscript = m_settings.exportIncludeTranscript();
    const QString folder = m_chooseFolder(window());
    if (folder.isEmpty())
        return;
    // A whole library is many files: written on a worker, the window stays live.
    m_export->setEnabled(false);
    // The lambda captures copies and not the page, so the worker shares no widget or settings
    // object with the GUI thread.
    m_running.setFuture(QtConcurrent::run(&WaitingWork::pool(), [meetings, includeTranscript, folder] {
        return MarkdownExport::exportAllMeetingsAsMarkdown(meetings, includeTranscript, folder);
    }));
}

void ExportTab::showReport(const MarkdownExport::ExportReport &report)
{
    // The future is no longer running here, so this enables the button again if there are
    // meetings.
    refresh();
    // A folder that took nothing is said, not passed over.
    if (report.failures.isEmpty()) {
        m_failure->hide();
    } else {
        // Only the first failure's message is shown after the count: three failures give "3
        // meetings could not be written: " and the first one's reason.
        const qsizetype failed = report.failures.size();
        m_failure->setText(QString::number(failed)
                           + (failed == 1 ? QStringLiteral(" meeting could not be written: ")
                                          : QStringLiteral(" meetings could not be written: "))
                           + report.failures.constFirst().message);
        m_failure->show();
    }
    // Emitted last, so listeners find the labels and the button already updated.
    Q_EMIT exportFinished();
}

void ExportTab::refresh()
{
    m_transcript->setValue(m_settings.exportIncludeTranscript());
    const qsizetype count = m_state ? m_state->meetings().size() : 0;
    // The running check matters because meetingsChanged can arrive in the middle of an export and
    // must not enable the button early.
    m_export->setEnabled(count > 0 && !m_running.isRunning());
    m_status->setText(statusText(count));
}
