/*
 * Draws the import button and runs the import: a click asks the chooser for a file and hands the
 * answer to the state. The state's recording signal switches the button on and off, and the hover
 * flag picks its background.
 */
#include "sidebar/SidebarImportAudioButton.h"

#include <QKeySequence>
#include <QPainter>

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "state/AppState.h"

namespace {
constexpr qreal kRadius = 8;
constexpr qreal kSidebarImportAudioButtonBorder = 0.5;
constexpr qreal kSidebarImportAudioButtonSymbolSize = 13;
} // namespace

SidebarImportAudioButton::SidebarImportAudioButton(AppState &state, AudioChooser chooseAudio, QWidget *parent)
    : PLButton(parent), m_state(state), m_chooseAudio(std::move(chooseAudio))
{
    setObjectName(QStringLiteral("importAudio"));
    setAccessibleName(tr("Import audio file"));
    // Shows the shortcut in the platform's own spelling, such as Ctrl+O. This is text alone and
    // binds no key.
    setToolTip(tr("Import audio file\u2026") + QLatin1Char(' ')
               + QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &SidebarImportAudioButton::chooseAudioFile);
    const auto follow = [this] {
        setEnabled(m_state.recordingState().kind != RecordingState::Kind::recording);
    };
    connect(&m_state, &AppState::recordingStateChanged, this, follow);
    // The signal reports later changes only, so the first state is taken by hand; otherwise a
    // button made during a recording would start enabled.
    follow();
}

void SidebarImportAudioButton::chooseAudioFile()
{
    // The method is public and can be called without a click, so the disabled state is checked
    // here too. Without a chooser the call does nothing.
    if (!isEnabled() || !m_chooseAudio)
        return;
    // An empty answer means no file was picked, and nothing is imported.
    if (const std::optional<QUrl> file = m_chooseAudio(window()))
        m_state.importAudioFile(*file);
}

QSize SidebarImportAudioButton::sizeHint() const
{
    return {int(kSide), int(kSide)};
}

qreal SidebarImportAudioButton::cornerRadius() const
{
    return kRadius;
}

void SidebarImportAudioButton::enterEvent(QEnterEvent *event)
{
    // The flag is read in paintButton, so each change needs an update() to show.
    m_hovering = true;
    update();
    PLButton::enterEvent(event);
}

void SidebarImportAudioButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    PLButton::leaveEvent(event);
}

void SidebarImportAudioButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    PLShape::fillWithBorder(painter, bounds, kRadius, m_hovering ? PLColor::bgHover() : PLColor::bgElevated(),
                            PLColor::line2(), kSidebarImportAudioButtonBorder);
    PLSymbol::paint(&painter, bounds, QStringLiteral("tray.and.arrow.down.fill"), kSidebarImportAudioButtonSymbolSize, PLColor::ink2());
}
