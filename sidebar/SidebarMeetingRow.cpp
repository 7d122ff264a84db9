/*
 * Works out the texts and the height of a meeting row and paints it. paint lays the row out from
 * both ends: the status glyph at the left, the speaker count at the right, and the title and meta
 * lines in the space between. height and paint use the same fonts and spacings, so a change to one
 * must be made in the other or the lines no longer fit. The text functions need no painter, so the
 * list's drag preview and the model's roles use them too.
 */
#include "sidebar/SidebarMeetingRow.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLSymbol.h"
#include "design/PLTextStyleModifier.h"
#include "sidebar/SidebarStatusGlyph.h"

namespace {
constexpr qreal kItemSpacing = 8;
constexpr qreal kLineSpacing = 2;
constexpr qreal kTitleSpacing = 4;
constexpr qreal kPinSize = 8;
constexpr qreal kFolderDot = 6;
constexpr qreal kSpeakerSymbolSize = 9;
constexpr qreal kSpeakerCountSize = 10;
constexpr qreal kSpeakerSpacing = 2;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

// Fonts do not change while the program runs: measured once.
struct MeetingRowFonts {
    PLExactFont title{PLTextStyleModifier(PLTextStyle::sidebarItem).font()};
    PLExactFont titleBold{PLTextStyleModifier(PLTextStyle::sidebarItemBold).font()};
    PLExactFont meta{PLTextStyleModifier(PLTextStyle::uiSmall).font()};
    PLExactFont count{PLFont::make(PLFontFamily::Sans, kSpeakerCountSize, QFont::Medium)};

    // Built on the first call rather than at program start, because Qt's fonts need the
    // application object to exist.
    static const MeetingRowFonts &get()
    {
        static const MeetingRowFonts fonts;
        return fonts;
    }
};

// Free-standing translation with a fixed context; a text without a translation comes back as
// written.
QString tr(const char *text)
{
    return QCoreApplication::translate("SidebarMeetingRow", text);
}
} // namespace

// A matching id is not enough: the state must be recording, so its other kinds give false.
bool SidebarMeetingRow::isActiveRecording(const Meeting &meeting, const std::optional<QUuid> &activeMeetingId,
                                          const RecordingState &state)
{
    return activeMeetingId && *activeMeetingId == meeting.id && state.kind == RecordingState::Kind::recording;
}

QString SidebarMeetingRow::timeText(const Meeting &meeting, bool isActiveRecording, const QTimeZone &zone,
                                    const QLocale &locale)
{
    // Without a language (the C locale) the short form would carry seconds;
    // the meeting list's "h:mm AP" stands in.
    const QString format = locale.language() == QLocale::C ? QStringLiteral("h:mm AP")
                                                            : locale.timeFormat(QLocale::ShortFormat);
    const QString start = locale.toString(meeting.startedAt.toTimeZone(zone).time(), format);
    // An end time wins over the recording flag. A meeting from 14:05 that ran 95 seconds shows its
    // start time and 1m; without an end it shows the start alone, or the start with the recording
    // text.
    if (!meeting.endedAt)
        return isActiveRecording ? start + tr(" · Recording") : start;
    const qreal seconds = qreal(meeting.startedAt.msecsTo(*meeting.endedAt)) / 1000.0;
    return start + QStringLiteral(" · ") + durationText(seconds);
}

QString SidebarMeetingRow::durationText(qreal seconds)
{
    // Fractions are cut, not rounded, and so are the units: 59.9 gives 59s, 60 gives 1m, 3599
    // gives 59m and 3725 gives 1h 2m, as the 125 left-over seconds hold two full minutes.
    const qint64 s = qint64(std::trunc(seconds));
    if (s < kSecondsPerHour)
        return s > kSecondsPerMinute - 1 ? QStringLiteral("%1m").arg(s / kSecondsPerMinute) : QStringLiteral("%1s").arg(s);
    return tr("%1h %2m").arg(s / kSecondsPerHour).arg((s % kSecondsPerHour) / kSecondsPerMinute);
}

// A folder id that is not in the list gives no colour, the same as no folder.
std::optional<int> SidebarMeetingRow::folderColorIndex(const Meeting &meeting, const QList<MeetingFolder> &folders)
{
    if (!meeting.folderId)
        return std::nullopt;
    for (const MeetingFolder &folder : folders) {
        if (folder.id == *meeting.folderId)
            return folder.colorIndex;
    }
    return std::nullopt;
}

// A count below the minimum is hidden like an unknown one; the minimum itself is shown.
std::optional<int> SidebarMeetingRow::shownSpeakerCount(const Meeting &meeting)
{
    if (meeting.speakerCount && *meeting.speakerCount >= kMinimumSpeakerCount)
        return meeting.speakerCount;
    return std::nullopt;
}

QString SidebarMeetingRow::title(const Meeting &meeting)
{
    return meeting.title.isEmpty() ? tr("Untitled meeting") : meeting.title;
}

qreal SidebarMeetingRow::height()
{
    const MeetingRowFonts &f = MeetingRowFonts::get();
    // The taller of the two title fonts is used, so a row keeps its height when it is selected and
    // its title turns bold.
    const qreal text = std::max(f.title.height(), f.titleBold.height()) + kLineSpacing + f.meta.height();
    return std::ceil(kPaddingV + std::max(text, SidebarStatusGlyph::kSide) + kPaddingV);
}

void SidebarMeetingRow::paint(QPainter &painter, const QRectF &rect, const Content &content, const QTimeZone &zone,
                              qreal phase)
{
    const MeetingRowFonts &f = MeetingRowFonts::get();
    const Meeting &meeting = content.meeting;
    const QRectF inner = rect.adjusted(leadingInset(content.depth), kPaddingV, -kTrailing, -kPaddingV);
    const qreal middle = inner.center().y();
    // The caller's pen, brush and hints come back at the end, so one row's settings do not leak
    // into the next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Status glyph.
    const qreal glyphCentreX = inner.left() + SidebarStatusGlyph::kSide / 2;
    SidebarStatusGlyph::paint(painter, QPointF(glyphCentreX, middle),
                              SidebarStatusGlyph::mark(meeting, content.isActiveRecording), phase);
    const qreal textLeft = inner.left() + SidebarStatusGlyph::kSide + kItemSpacing;
    qreal textRight = inner.right();

    // Speaker count at the trailing edge; the text gives way to it.
    if (const std::optional<int> speakers = shownSpeakerCount(meeting)) {
        const QString number = QLocale().toString(*speakers);
        const qreal numberWidth = f.count.horizontalAdvance(number);
        const qreal symbolSide = PLSymbol::boxSide(kSpeakerSymbolSize);
        // Placed from the right: with an edge at 200, a number 6 wide and a symbol of 11, the
        // symbol starts at 181 and the text must end by 173.
        const qreal left = inner.right() - numberWidth - kSpeakerSpacing - symbolSide;
        PLSymbol::paint(&painter, QRectF(left, middle - symbolSide / 2, symbolSide, symbolSide),
                        QStringLiteral("person.2"), kSpeakerSymbolSize, PLColor::ink4Text());
        painter.setPen(PLColor::ink4Text());
        f.count.draw(painter, QPointF(inner.right() - numberWidth, middle - f.count.height() / 2 + f.count.ascent()),
                     number);
        textRight = left - kItemSpacing;
    }

    // Title line: pin mark, then the title on one line.
    const PLExactFont &titleFont = content.isSelected ? f.titleBold : f.title;
    // The title is centred in a line of the larger height, so a switch to bold does not move the
    // meta line.
    const qreal titleHeight = std::max(f.title.height(), f.titleBold.height());
    const qreal block = titleHeight + kLineSpacing + f.meta.height();
    const qreal top = middle - block / 2;
    qreal x = textLeft;
    if (meeting.isPinned) {
        const qreal side = PLSymbol::boxSide(kPinSize);
        PLSymbol::paint(&painter, QRectF(x, top + (titleHeight - side) / 2, side, side), QStringLiteral("pin.fill"),
                        kPinSize, PLColor::ink4());
        x += side + kTitleSpacing;
    }
    painter.setPen(PLColor::ink1());
    titleFont.draw(painter, QPointF(x, top + (titleHeight - titleFont.height()) / 2 + titleFont.ascent()),
                   titleFont.elidedText(title(meeting), Qt::ElideRight, std::max<qreal>(0, textRight - x)));

    // Meta line: time text, then the folder's dot.
    const qreal metaTop = top + titleHeight + kLineSpacing;
    const QString time = timeText(meeting, content.isActiveRecording, zone);
    // The dot's 10 units are set aside before the text is cut, so a long time text cannot push it
    // out; the dot then follows the text as shown, not its full width.
    const qreal dotRoom = content.folderColorIndex ? kTitleSpacing + kFolderDot : 0;
    const QString shown = f.meta.elidedText(time, Qt::ElideRight, std::max<qreal>(0, textRight - textLeft - dotRoom));
    painter.setPen(PLColor::ink3Text());
    f.meta.draw(painter, QPointF(textLeft, metaTop + f.meta.ascent()), shown);
    if (content.folderColorIndex) {
        const qreal dotLeft = textLeft + f.meta.horizontalAdvance(shown) + kTitleSpacing;
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::speakerColor(*content.folderColorIndex));
        painter.drawEllipse(QRectF(dotLeft, metaTop + (f.meta.height() - kFolderDot) / 2, kFolderDot, kFolderDot));
    }
    painter.restore();
}
