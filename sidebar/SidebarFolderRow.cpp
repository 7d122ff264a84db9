/*
 * Paints one folder row straight onto a painter, from the values in Content and Look alone. The
 * background comes first, then the chevron, badge and name from the left, with the count measured
 * from the right so that the name gets what is left between them. Everything is centred on the
 * row's middle line.
 */
#include "sidebar/SidebarFolderRow.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextStyleModifier.h"

namespace {
constexpr qreal kSidebarFolderRowSpacing = 4;
constexpr qreal kChevronFrame = 10;
constexpr qreal kChevronSize = 8;
constexpr qreal kBadge = 16;
constexpr qreal kBadgeRadius = 3;
constexpr qreal kGlyphSize = 8;
constexpr qreal kGlyphOpacity = 0.9;
constexpr qreal kCountSize = 11;
constexpr qreal kBorder = 2;

struct Fonts {
    PLExactFont name{PLTextStyleModifier(PLTextStyle::sidebarItem).font()};
    PLExactFont count{PLFont::make(PLFontFamily::Sans, kCountSize, QFont::Medium)};

    static const Fonts &get()
    {
        // Made at the first call and shared by all later ones, so no font is built before the
        // application object exists.
        static const Fonts fonts;
        return fonts;
    }
};
} // namespace

qreal SidebarFolderRow::height()
{
    // The taller of name and badge sets the height: a name 15 high gives 6 + 16 + 6 = 28, one 17.3
    // high gives 29.3, rounded up to 30.
    return std::ceil(kPaddingV + std::max(Fonts::get().name.height(), kBadge) + kPaddingV);
}

void SidebarFolderRow::paint(QPainter &painter, const QRectF &rect, const Content &content, const Look &look)
{
    const Fonts &f = Fonts::get();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PLShape::continuousRoundedRect(rect, kRadius);
    // The drop highlight wins over hover, so a row never shows both.
    if (look.dropTarget > 0) {
        painter.fillPath(shape, PLColor::withOpacity(PLColor::accentSoft(), look.dropTarget));
        // The pen is centred on the outline and the clip cuts off its outer half, so it is drawn
        // at twice the wanted width. At dropTarget 0.5, width is 1, the pen 2, and 1 stays visible
        // inside the row.
        const qreal width = kBorder * look.dropTarget;
        painter.setClipPath(shape);
        painter.setPen(QPen(PLColor::accent(), 2 * width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.setClipping(false);
    } else if (look.hovering) {
        painter.fillPath(shape, PLColor::bgHover());
    }

    const qreal middle = rect.center().y();
    qreal x = rect.left() + leadingInset(content.depth);
    if (content.hasContents) {
        const qreal side = PLSymbol::boxSide(kChevronSize);
        painter.save();
        // The origin moves to the chevron's centre first, so that the rotation turns it on the
        // spot.
        painter.translate(x + kChevronFrame / 2, middle);
        painter.rotate(content.isExpanded ? 90 : 0);
        PLSymbol::paint(&painter, QRectF(-side / 2, -side / 2, side, side), QStringLiteral("chevron.right"),
                        kChevronSize, PLColor::ink3());
        painter.restore();
    }
    // Advances with or without a chevron, which keeps names of one depth in line. At depth 1 the
    // inset is 22, the badge starts at 36 and the name at 56.
    x += kChevronFrame + kSidebarFolderRowSpacing;

    const QRectF badge(x, middle - kBadge / 2, kBadge, kBadge);
    painter.fillPath(PLShape::continuousRoundedRect(badge, kBadgeRadius), PLColor::speakerColor(content.folder.colorIndex));
    PLSymbol::paint(&painter, badge, QStringLiteral("folder.fill"), kGlyphSize,
                    PLColor::withOpacity(Qt::white, kGlyphOpacity));
    x += kBadge + kSidebarFolderRowSpacing;

    qreal right = rect.right() - kTrailing;
    if (content.meetingCount > 0) {
        const QString count = QLocale().toString(content.meetingCount);
        const qreal width = f.count.horizontalAdvance(count);
        painter.setPen(PLColor::ink4Text());
        // Text is placed by its baseline: half the height up from the middle, then the ascent
        // down.
        f.count.draw(painter, QPointF(right - width, middle - f.count.height() / 2 + f.count.ascent()), count);
        right -= width + kSidebarFolderRowSpacing;
    }
    // In a narrow or deeply indented row x can pass right; the name's width then stays at 0
    // instead of going negative.
    painter.setPen(PLColor::ink1());
    f.name.draw(painter, QPointF(x, middle - f.name.height() / 2 + f.name.ascent()),
                f.name.elidedText(content.folder.name, Qt::ElideRight, std::max<qreal>(0, right - x)));
    painter.restore();
}
