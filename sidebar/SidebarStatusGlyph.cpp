/*
 * Chooses and paints the status mark of a meeting. The mark() overloads turn a meeting or a status
 * into a Mark, and paint() draws it around a given centre. Nothing is stored and no timer runs
 * here: the caller supplies the phase and has to repaint for the halo or spinner to move.
 */
#include "sidebar/SidebarStatusGlyph.h"

#include <QEasingCurve>
#include <QPainter>

#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "model/Meeting.h"

namespace {
constexpr qreal kSidebarStatusGlyphDot = 8;
constexpr qreal kSidebarStatusGlyphHaloOpacity = 0.2;
constexpr qreal kSidebarStatusGlyphHaloGrowth = 0.25;
constexpr qreal kClockSize = 11;
constexpr qreal kCheckSize = 13;
constexpr qreal kWarningSize = 11;
// The mini spinner: an open ring that turns once a second.
constexpr qreal kSpinnerDiameter = 10;
constexpr qreal kSpinnerLine = 1.5;
constexpr int kSpinnerSweepDegrees = 270;
} // namespace

SidebarStatusGlyph::Mark SidebarStatusGlyph::mark(const Meeting &meeting, bool isActiveRecording)
{
    // Active recording wins over whatever transcription status the meeting holds.
    return isActiveRecording ? Mark::recording : mark(meeting.transcriptionStatus);
}

SidebarStatusGlyph::Mark SidebarStatusGlyph::mark(TranscriptionStatus status)
{
    switch (status) {
    case TranscriptionStatus::pending:
        return Mark::pending;
    case TranscriptionStatus::transcribing:
        return Mark::transcribing;
    case TranscriptionStatus::done:
        return Mark::done;
    case TranscriptionStatus::failed:
        return Mark::failed;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new status is not handled above.
    return Mark::pending;
}

void SidebarStatusGlyph::paint(QPainter &painter, const QPointF &centre, Mark mark, qreal phase)
{
    const QRectF square(centre.x() - kSide / 2, centre.y() - kSide / 2, kSide, kSide);
    // Paired with the restore at the end, so the hint, pen and brush do not leak into the caller's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mark) {
    case Mark::recording: {
        // The halo grows and fades with an ease-out, starting again from full size each second.
        const qreal t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(phase);
        // At phase 0 the radius is 9 and the opacity 0.2. At 0.5, t is 1 - 0.125 = 0.875, giving
        // about 10.97 and 0.025. At 1 the radius is 11.25, so the halo reaches 2.25 beyond the
        // square on each side and needs that room unclipped.
        const qreal halo = kSide / 2 * (1.0 + kSidebarStatusGlyphHaloGrowth * t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::withOpacity(PLColor::rec(), kSidebarStatusGlyphHaloOpacity * (1.0 - t)));
        painter.drawEllipse(centre, halo, halo);
        painter.setBrush(PLColor::rec());
        // Drawn after the halo so that the solid dot lies on top of it.
        painter.drawEllipse(centre, kSidebarStatusGlyphDot / 2, kSidebarStatusGlyphDot / 2);
        break;
    }
    case Mark::pending:
        PLSymbol::paint(&painter, square, QStringLiteral("clock"), kClockSize, PLColor::ink4());
        break;
    case Mark::transcribing: {
        QPen pen(PLColor::ink3(), kSpinnerLine);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF ring(centre.x() - kSpinnerDiameter / 2, centre.y() - kSpinnerDiameter / 2, kSpinnerDiameter,
                          kSpinnerDiameter);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive; the
        // minus sign makes the ring turn clockwise. Phase 0.25 gives -90 * 16 = -1440, and the
        // sweep of 270 degrees leaves a gap of 90.
        const int start = -int(phase * 360.0) * 16;
        painter.drawArc(ring, start, kSpinnerSweepDegrees * 16);
        break;
    }
    case Mark::done:
        PLSymbol::paint(&painter, square, QStringLiteral("checkmark.circle.fill"), kCheckSize, PLColor::ok());
        break;
    case Mark::failed:
        PLSymbol::paint(&painter, square, QStringLiteral("exclamationmark.triangle.fill"), kWarningSize,
                        PLColor::warn());
        break;
    }
    painter.restore();
}
