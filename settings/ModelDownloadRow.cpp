/*
 * Shows one on-device model as fixed title labels, a replaceable status control and a progress
 * bar, all driven by the download manager's status table. The constructor builds the fixed parts
 * and subscribes to the manager; showStatus() then looks up this model's status and decides
 * whether the control must be rebuilt through dropControl() and makeControl(). The buttons only
 * call the manager, so the row follows its signal rather than changing itself in the click
 * handlers.
 */
#include "settings/ModelDownloadRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/ModelDownloadTexts.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSecondaryButton.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/SettingsWidgets.h"
#include "settings/SettingsSpinner.h"
#include "speech/ModelDownloadManager.h"

namespace {

constexpr qreal kSymbolSize = 14;

// The button has an icon and no text, so the name serves as both accessible name and tooltip; a
// caller may replace the tooltip afterwards, as the re-download button does.
QToolButton *symbolButton(const QString &symbol, PLColorToken tint, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(PLSymbol::icon(symbol, kSymbolSize, PLColor::get(tint)));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

// The pixmap is rendered once, in the current colour and at the parent's pixel ratio, so a mark
// has to be recreated to take on another tint.
QLabel *symbolMark(const QString &symbol, PLColorToken tint, QWidget *parent)
{
    auto *mark = new QLabel(parent);
    mark->setPixmap(PLSymbol::pixmap(symbol, kSymbolSize, PLColor::get(tint), parent->devicePixelRatioF()));
    return mark;
}

} // namespace

ModelDownloadRow::ModelDownloadRow(DownloadableModel model, ModelDownloadManager &downloads, QWidget *parent)
    : QWidget(parent), m_model(model), m_downloads(downloads)
{
    setObjectName(QStringLiteral("modelRow-") + DownloadableModels::identifier(model));
    setAccessibleName(ModelDownloadTexts::title(model));
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    titles->addWidget(new SettingsLabel(ModelDownloadTexts::title(model), 13, QFont::Medium, PLColorToken::ink1, this));
    titles->addWidget(new SettingsLabel(ModelDownloadTexts::subtitle(model), 11, QFont::Normal, PLColorToken::ink3Text, this));

    m_top = new QHBoxLayout;
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->addLayout(titles);
    m_top->addStretch();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setAccessibleName(tr("Download progress"));
    m_progressText = new SettingsLabel(QString(), 10, QFont::Normal, PLColorToken::ink4Text, this);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(8);
    stack->addLayout(m_top);
    stack->addWidget(m_progress);
    stack->addWidget(m_progressText);

    // showStatus() takes no argument and looks up its own model, so a change to another model runs
    // it too and ends without a rebuild.
    connect(&m_downloads, &ModelDownloadManager::statusesChanged, this, &ModelDownloadRow::showStatus);
    // Icons and marks keep the colours they were rendered with. Dropping the control first leaves
    // m_control null, which forces showStatus() to build a new one although the status kind is the
    // same.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, [this] {
        dropControl();
        showStatus();
    });
    m_status = ModelDownloadStatus::notDownloaded(); // differs from any first status below
    showStatus();
}

// Reached from both the downloaded and the error control. The order matters: a running download is
// cancelled before its files are removed, and the old status is cleared before the new download is
// requested.
void ModelDownloadRow::redownload()
{
    m_downloads.cancel(m_model);
    m_downloads.deleteModel(m_model);
    m_downloads.setStatus(m_model, ModelDownloadStatus::notDownloaded());
    m_downloads.download(m_model);
}

void ModelDownloadRow::showStatus()
{
    // A model the manager has no entry for reads as checking.
    const ModelDownloadStatus status = m_downloads.statuses().value(m_model, ModelDownloadStatus::checking());
    // A missing control forces a build, which covers the first call and an appearance change.
    // Progress going from 0.2 to 0.3 keeps the kind, so the cancel button stays in place under the
    // pointer. A new error text does rebuild, because the warning's tooltip is set only in
    // makeControl().
    const bool kindChanged = !m_control || status.kind() != m_status.kind()
        || (status.kind() == ModelDownloadStatus::Kind::error && status.errorDescription() != m_status.errorDescription());
    // Stored before the rebuild, as makeControl() reads m_status and not the local copy.
    m_status = status;
    if (kindChanged) {
        dropControl();
        m_control = makeControl();
        m_top->addWidget(m_control);
    }
    const bool downloading = status.kind() == ModelDownloadStatus::Kind::downloading;
    m_progress->setVisible(downloading);
    m_progressText->setVisible(downloading);
    if (downloading) {
        // QProgressBar ignores values outside its range, hence the clamp. The fraction is scaled
        // to the bar's 0 to 1000 and truncated, so 0.4567 becomes 456.
        m_progress->setValue(int(std::clamp(status.progress(), 0.0, 1.0) * 1000));
        QPalette palette = m_progress->palette();
        palette.setColor(QPalette::Highlight, PLColor::info());
        m_progress->setPalette(palette);
        m_progressText->setText(ModelDownloadTexts::progressText(status.progress()));
    }
}

void ModelDownloadRow::dropControl()
{
    // The control may be the button whose click led here: it goes once the click is over.
    if (!m_control)
        return;
    // Deletion is deferred, so the old control is hidden and taken out of the layout now;
    // otherwise it would stand beside its replacement until the event loop deletes it.
    m_control->hide();
    m_top->removeWidget(m_control);
    m_control->deleteLater();
    m_control = nullptr;
}

// Builds a fresh container for the kind in m_status. Buttons and marks are children of that
// container, so deleting it in dropControl() removes them and their connections together.
QWidget *ModelDownloadRow::makeControl()
{
    using Kind = ModelDownloadStatus::Kind;
    auto *control = new QWidget(this);
    auto *row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    switch (m_status.kind()) {
    case Kind::checking:
        row->addWidget(new SettingsSpinner(14, control));
        break;
    case Kind::notDownloaded: {
        auto *download = new PLSecondaryButton(tr("Download"), control);
        download->setObjectName(QStringLiteral("download"));
        connect(download, &QAbstractButton::clicked, this, [this] { m_downloads.download(m_model); });
        row->addWidget(download);
        break;
    }
    case Kind::downloading: {
        // ink3 for both buttons' symbols: ink4 stands under 3:1 on the row's fill.
        auto *cancel = symbolButton(QStringLiteral("xmark.circle.fill"), PLColorToken::ink3, tr("Cancel download"), control);
        cancel->setObjectName(QStringLiteral("cancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_downloads.cancel(m_model); });
        row->addWidget(cancel);
        break;
    }
    case Kind::downloaded: {
        row->setSpacing(6);
        auto *mark = symbolMark(QStringLiteral("checkmark.circle.fill"), PLColorToken::ok, control);
        mark->setAccessibleName(tr("Downloaded"));
        row->addWidget(mark);
        auto *again = symbolButton(QStringLiteral("arrow.clockwise"), PLColorToken::ink3, tr("Re-download"), control);
        again->setObjectName(QStringLiteral("redownload"));
        again->setToolTip(ModelDownloadTexts::kRedownloadTip);
        connect(again, &QAbstractButton::clicked, this, &ModelDownloadRow::redownload);
        row->addWidget(again);
        break;
    }
    case Kind::error: {
        row->setSpacing(4);
        auto *warning = symbolMark(QStringLiteral("exclamationmark.triangle.fill"), PLColorToken::warn, control);
        warning->setObjectName(QStringLiteral("warning"));
        warning->setToolTip(m_status.errorDescription());
        warning->setAccessibleName(m_status.errorDescription());
        row->addWidget(warning);
        auto *again = new PLSecondaryButton(tr("Re-download"), control);
        again->setObjectName(QStringLiteral("redownload"));
        connect(again, &QAbstractButton::clicked, this, &ModelDownloadRow::redownload);
        row->addWidget(again);
        break;
    }
    }
    return control;
}

// Colours are read on each paint, so unlike the control's icons nothing here needs rebuilding for
// a new appearance.
void ModelDownloadRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kRadius, PLColor::bgElevated(), PLColor::line2(), 1);
}
