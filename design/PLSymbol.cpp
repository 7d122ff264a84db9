/*
 * Turns a symbol name into a tinted picture. find() looks the name up in a fixed table,
 * drawEntry() draws the frame and drawMark() adds the Breeze SVG or text glyph, all in raw device
 * pixels on a square image. pixmap() is the hub: it picks the pixel size, consults QPixmapCache
 * and sets the device pixel ratio once drawing is done; icon() and paint() build on it. Icon paths
 * are remembered for the life of the process. installIconTheme() stands apart and affects QIcon's
 * theme lookup, not these symbols.
 */
#include "design/PLSymbol.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <cmath>

#include "design/PLFont.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcPLSymbol, "PLSymbol")

namespace {

// Breeze draws its monochrome icons in this near-black and its cut-outs in
// white; tinting keeps the first as the shape and turns the white into holes.
constexpr qreal kHoleWhiteness = 0.6;

using Frame = PLSymbol::Frame;

// The order of the fields is symbol, Breeze icon, glyph, frame. drawMark() looks at the glyph
// first, so it would win over an icon in the same row. A row with neither needs a frame that can
// stand alone, as "circle" does with its ring. Symbol names have to be unique, since the index in
// find() keeps one row per name while isKnown() and knownSymbols() walk the list.
const QList<PLSymbol::Entry> kEntries = {
    {"arrow.clockwise", "view-refresh", nullptr},
    {"arrow.counterclockwise", "edit-undo", nullptr},
    {"arrow.right", "arrow-right", nullptr},
    {"arrow.up.right", nullptr, "\xe2\x86\x97"},
    {"arrow.up.right.square", nullptr, "\xe2\x86\x97", Frame::Square},
    {"calendar", "view-calendar", nullptr},
    {"chart.bar.xaxis", "office-chart-bar", nullptr},
    {"checkmark", "checkmark", nullptr},
    {"checkmark.circle.fill", "checkmark", nullptr, Frame::Disc},
    {"chevron.down", "arrow-down", nullptr},
    {"chevron.right", "go-next", nullptr},
    {"circle", nullptr, nullptr, Frame::Ring},
    {"clock", "clock", nullptr},
    {"cloud", "cloudstatus", nullptr},
    {"cpu", "computer-laptop", nullptr},
    {"doc.on.clipboard", "edit-paste", nullptr},
    {"doc.on.doc", "edit-copy", nullptr},
    {"doc.text", "text-plain", nullptr},
    {"ellipsis", "view-more-horizontal-symbolic", nullptr},
    {"equal", nullptr, "="},
    {"exclamationmark", nullptr, "!"},
    {"exclamationmark.circle", nullptr, "!", Frame::Ring},
    {"exclamationmark.triangle.fill", "data-warning", nullptr},
    {"folder", "folder", nullptr},
    {"folder.fill", "folder-symbolic", nullptr},
    {"gearshape", "configure", nullptr},
    {"gobackward.10", "media-seek-backward", nullptr},
    {"goforward.10", "media-seek-forward", nullptr},
    // No hands in Breeze: the sentiment buttons read up / equal / down.
    {"hand.thumbsdown", "arrow-down", nullptr},
    {"hand.thumbsup", "arrow-up", nullptr},
    {"info.circle", "help-about", nullptr},
    {"key", "application-pgp-keys", nullptr},
    {"key.slash", "application-pgp-keys", nullptr, Frame::Slash},
    {"line.3.horizontal.decrease", "view-filter", nullptr},
    {"lock.shield", "security-high-symbolic", nullptr},
    {"magnifyingglass", "edit-find", nullptr},
    {"mic.fill", "audio-input-microphone-symbolic", nullptr},
    {"minus", "list-remove", nullptr},
    {"pause.fill", "media-playback-pause", nullptr},
    {"person.2", "system-users", nullptr},
    {"pin", "window-pin", nullptr},
    {"pin.fill", "pin", nullptr},
    {"pin.slash", "window-unpin", nullptr},
    {"play.fill", "media-playback-start", nullptr},
    {"plus", "list-add", nullptr},
    {"puzzlepiece.extension", "plugins", nullptr},
    {"record.circle", "media-record", nullptr, Frame::Ring},
    {"sidebar.right", "view-split-left-right", nullptr},
    {"sparkles", "special-effects-symbolic", nullptr},
    {"speaker.slash.fill", "audio-volume-muted", nullptr},
    {"speaker.wave.2.fill", "audio-volume-high", nullptr},
    {"square.and.arrow.down", "download", nullptr},
    {"square.and.arrow.up", "document-share", nullptr},
    {"square.and.arrow.up.on.square", "document-export", nullptr},
    {"stop.fill", "media-playback-stop", nullptr},
    {"text.alignleft", "format-justify-left", nullptr},
    {"text.quote", "format-text-blockquote", nullptr},
    {"tray.and.arrow.down.fill", "mail-inbox-symbolic", nullptr},
    {"tray.full", "mail-folder-inbox", nullptr},
    {"trash", "user-trash-symbolic", nullptr},
    {"waveform", "kdenlive-show-audiothumb", nullptr},
    {"waveform.path", "kdenlive-show-audiothumb", nullptr},
    {"xmark.circle.fill", "window-close", nullptr},
};

// The index is built on the first call and holds pointers into kEntries, which stay valid because
// that list is const. An unknown name gives nullptr and is logged the first time it is asked for,
// so a repaint loop does not flood the log.
const PLSymbol::Entry *find(const QString &symbol)
{
    static const QHash<QString, const PLSymbol::Entry *> index = [] {
        QHash<QString, const PLSymbol::Entry *> byName;
        for (const PLSymbol::Entry &entry : kEntries)
            byName.insert(QString::fromLatin1(entry.symbol), &entry);
        return byName;
    }();
    const PLSymbol::Entry *entry = index.value(symbol);
    if (!entry) {
        static QSet<QString> reported;
        if (!reported.contains(symbol)) {
            reported.insert(symbol);
            qCWarning(lcPLSymbol) << "no icon for symbol" << symbol;
        }
    }
    return entry;
}

QStringList breezeRoots()
{
    QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons/breeze"),
                                                  QStandardPaths::LocateDirectory);
    const QString system = QStringLiteral("/usr/share/icons/breeze");
    // Covers sessions whose data folders leave out /usr/share; appended last, so a copy of Breeze
    // found through the standard folders takes precedence.
    if (!roots.contains(system) && QFileInfo(system).isDir())
        roots.append(system);
    return roots;
}

QString searchBreezeIcon(const QString &name)
{
    static const QStringList contexts = {
        QStringLiteral("actions"), QStringLiteral("status"),   QStringLiteral("places"),
        QStringLiteral("devices"), QStringLiteral("emblems"),  QStringLiteral("emotes"),
        QStringLiteral("mimetypes"), QStringLiteral("apps"), QStringLiteral("preferences"),
    };
    // Small drawings first: symbols are drawn at text sizes.
    static const QStringList sizes = {QStringLiteral("16"), QStringLiteral("22"), QStringLiteral("symbolic"),
                                      QStringLiteral("24"), QStringLiteral("32")};
    // The root counts most, then the size, then the context: a 22 drawing in the first root beats
    // a 16 in the second, and a 16 under "status" beats a 22 under "actions". A miss costs up to
    // 45 file checks per root, which is why locateBreezeIcon() keeps the results.
    for (const QString &root : breezeRoots()) {
        for (const QString &size : sizes) {
            for (const QString &context : contexts) {
                const QString path = root + u'/' + context + u'/' + size + u'/' + name + QStringLiteral(".svg");
                if (QFileInfo::exists(path))
                    return path;
            }
        }
    }
    return {};
}

// A miss is stored as well, as an empty path, so each name is searched for once; an icon installed
// while the program runs is not picked up until the next start if it was missed before.
QString locateBreezeIcon(const QString &name)
{
    static QHash<QString, QString> located;
    auto it = located.find(name);
    if (it == located.end())
        it = located.insert(name, searchBreezeIcon(name));
    return *it;
}

// Recolours a rendered Breeze icon: its opaque shape takes the tint; white
// details (the "!" of a warning triangle) become see-through, unless
// `withHoles` is false.
void tint(QImage &image, const QColor &color, bool withHoles)
{
    const QRgb target = color.rgb();
    const qreal targetAlpha = color.alphaF();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Whiteness has to be judged on the true colour: premultiplied, a half-transparent
            // white is stored as mid grey and would not count as white.
            const QRgb pixel = qUnpremultiply(line[x]);
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // The darkest channel decides, so a saturated colour such as pure yellow, with no
            // blue, counts as shape and not as white. Above the threshold the hole grows
            // gradually, which keeps antialiased edges smooth: whiteness 0.8 gives (0.8 - 0.6) /
            // 0.4 = 0.5, half see-through.
            const qreal whiteness = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) / 255.0;
            const qreal hole =
                withHoles ? std::clamp((whiteness - kHoleWhiteness) / (1 - kHoleWhiteness), 0.0, 1.0) : 0.0;
            // The icon's coverage, the hole and the tint's own alpha multiply: alpha 200 with a
            // 0.5 hole and a tint at 0.8 ends at 80.
            const int outAlpha = qRound(alpha * (1 - hole) * targetAlpha);
            line[x] = qPremultiply(qRgba(qRed(target), qGreen(target), qBlue(target), outAlpha));
        }
    }
}

// The bare mark (icon or glyph) in tint, filling `box` of `image`.
bool drawMark(QImage &image, const PLSymbol::Entry &entry, const QRectF &box, const QColor &color)
{
    // The mark gets an image of its own because tint() recolours every visible pixel it is given;
    // drawn straight onto `image`, it would run over whatever is already there.
    QImage mark(image.size(), QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (entry.glyph) {
        // The 10 is a placeholder size that the pixel size below replaces. A 15 px box gives
        // 12.75, rounded to 13; the minimum of 1 is there because a font rejects a pixel size of
        // zero.
        QFont font = PLFont::make(PLFontFamily::Sans, 10, QFont::DemiBold);
        // Device pixels: the image takes its device pixel ratio only afterwards.
        font.setPixelSize(std::max(1, qRound(box.height() * 0.85)));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, QString::fromUtf8(entry.glyph));
    } else if (entry.breezeIcon) {
        QSvgRenderer renderer(locateBreezeIcon(QString::fromLatin1(entry.breezeIcon)));
        // Reached when the icon was not found or its file cannot be parsed. The failure travels up
        // through drawEntry() to pixmap(), which logs it and returns a null pixmap.
        if (!renderer.isValid())
            return false;
        renderer.render(&painter, box);
        // The painter has to let go of the image before tint() writes to its pixels directly.
        painter.end();
        // A symbolic icon is drawn in one colour, the theme's text colour,
        // which some draw light ("view-more-horizontal-symbolic" in #bebebe):
        // none of it is a cut-out, or the "ellipsis" would keep a third of
        // its tint.
        tint(mark, color, !QLatin1String(entry.breezeIcon).endsWith(QLatin1String("-symbolic")));
    }
    if (painter.isActive())
        painter.end();
    QPainter onto(&image);
    onto.drawImage(0, 0, mark);
    return true;
}

// Expects a square image, as its width serves for both sides. All measures are shares of that
// side: at 20 px the line is 1.8 wide and the inner box starts 4.8 in, leaving 10.4 for a framed
// mark. False means the mark could not be drawn, and the image may then hold a bare frame.
bool drawEntry(QImage &image, const PLSymbol::Entry &entry, const QColor &color)
{
    const qreal side = image.width();
    const QRectF whole(0, 0, side, side);
    const qreal line = std::max<qreal>(1.0, side * 0.09);
    // Half the line keeps the stroke inside the image; the extra half pixel leaves room for its
    // antialiased edge.
    const QRectF framed = whole.adjusted(line / 2 + 0.5, line / 2 + 0.5, -line / 2 - 0.5, -line / 2 - 0.5);
    const QRectF inner = whole.adjusted(side * 0.24, side * 0.24, -side * 0.24, -side * 0.24);
    const bool hasMark = entry.glyph || entry.breezeIcon;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (entry.frame) {
    case PLSymbol::Frame::None:
        // An image takes one active painter at a time, so this one ends before drawMark() opens
        // its own; the other cases do the same.
        painter.end();
        return drawMark(image, entry, whole, color);
    case PLSymbol::Frame::Disc: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(whole.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.end();
        // The mark is punched out of the disc.
        QImage hole(image.size(), QImage::Format_ARGB32_Premultiplied);
        hole.fill(Qt::transparent);
        // Drawn in opaque black because the punch uses the mark's alpha and ignores its colour.
        // With a translucent tint the mark would be cut out only partly.
        if (hasMark && !drawMark(hole, entry, inner, Qt::black))
            return false;
        QPainter punch(&image);
        punch.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        punch.drawImage(0, 0, hole);
        return true;
    }
    case PLSymbol::Frame::Ring:
    case PLSymbol::Frame::Square:
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        if (entry.frame == PLSymbol::Frame::Ring)
            painter.drawEllipse(framed);
        else
            painter.drawRoundedRect(framed, side * 0.2, side * 0.2);
        painter.end();
        // A ring without a mark is complete as it is, which is how "circle" succeeds.
        return !hasMark || drawMark(image, entry, inner, color);
    case PLSymbol::Frame::Slash: {
        painter.end();
        if (!drawMark(image, entry, whole, color))
            return false;
        QPainter strike(&image);
        strike.setRenderHint(QPainter::Antialiasing);
        // A gap either side of the stroke keeps it legible over the mark.
        strike.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Erasing three line widths and then drawing one leaves a clear line width on either side:
        // at 20 px, 5.4 is erased, 1.8 is drawn and 1.8 stays open at each edge.
        strike.setPen(QPen(Qt::black, line * 3, Qt::SolidLine, Qt::RoundCap));
        strike.drawLine(QPointF(side * 0.12, side * 0.12), QPointF(side * 0.88, side * 0.88));
        strike.setCompositionMode(QPainter::CompositionMode_SourceOver);
        strike.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
        strike.drawLine(QPointF(side * 0.12, side * 0.12), QPointF(side * 0.88, side * 0.88));
        return true;
    }
    }
    return false;
}

} // namespace

const QList<PLSymbol::Entry> &PLSymbol::entries()
{
    return kEntries;
}

// Scans the table instead of calling find(), so asking about an unknown name logs nothing.
bool PLSymbol::isKnown(const QString &symbol)
{
    for (const Entry &entry : kEntries) {
        if (symbol == QLatin1String(entry.symbol))
            return true;
    }
    return false;
}

QStringList PLSymbol::knownSymbols()
{
    QStringList names;
    for (const Entry &entry : kEntries)
        names.append(QString::fromLatin1(entry.symbol));
    return names;
}

// Also empty when the table names an icon that is not installed. An unknown name is logged by
// find().
QString PLSymbol::iconFile(const QString &symbol)
{
    const Entry *entry = find(symbol);
    if (!entry || !entry->breezeIcon)
        return {};
    return locateBreezeIcon(QString::fromLatin1(entry->breezeIcon));
}

qreal PLSymbol::boxSide(qreal pointSize)
{
    return pointSize * 1.2;
}

QPixmap PLSymbol::pixmap(const QString &symbol, qreal pointSize, const QColor &tintColor, qreal devicePixelRatio)
{
    const Entry *entry = find(symbol);
    if (!entry || pointSize <= 0)
        return {};
    // Rounded up so the drawing is not squeezed: 12 pt needs 14.4, which becomes 15 px at ratio 1
    // and 29 px at ratio 2.
    const int sidePx = std::max(1, static_cast<int>(std::ceil(boxSide(pointSize) * devicePixelRatio)));
    // The ratio belongs in the key although the pixel size is there too: 12 pt at ratio 2 and 24
    // pt at ratio 1 both come to 29 px, yet their pixmaps differ in logical size. The colour is
    // written with its alpha, so two opacities of one tint stay apart.
    const QString key = QStringLiteral("plsymbol:%1:%2:%3:%4")
                            .arg(symbol)
                            .arg(sidePx)
                            .arg(tintColor.rgba(), 8, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(sidePx, sidePx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A failure is not cached, so it is tried and logged again on the next call.
    if (!drawEntry(image, *entry, tintColor)) {
        qCWarning(lcPLSymbol) << "cannot draw" << symbol << "from" << PLSymbol::iconFile(symbol);
        return {};
    }
    // Set after drawing, because a painter on an image with a ratio scales its coordinates, and
    // drawEntry() counts in raw pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    QPixmap result = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, result);
    return result;
}

QIcon PLSymbol::icon(const QString &symbol, qreal pointSize, const QColor &tintColor)
{
    QIcon result;
    // Rendered separately for normal and double density, so QIcon has a sharp version for both. If
    // neither can be drawn, the icon stays null.
    for (qreal dpr : {1.0, 2.0}) {
        const QPixmap pm = pixmap(symbol, pointSize, tintColor, dpr);
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

void PLSymbol::paint(QPainter *painter, const QRectF &frame, const QString &symbol, qreal pointSize,
                     const QColor &tintColor)
{
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, pointSize, tintColor, dpr);
    if (pm.isNull())
        return;
    // The side comes from the pixmap and not from boxSide(), so its pixels map one to one onto the
    // device: 29 px at ratio 2 is drawn 14.5 wide, not 14.4. The frame supplies its centre and
    // does not clip, so a symbol larger than the frame sticks out of it.
    const qreal side = pm.width() / dpr;
    const QRectF target(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter->drawPixmap(target, pm, QRectF(pm.rect()));
}

// Call it once the QGuiApplication exists, since the platform name is read from it. Folders are
// appended behind the existing search paths, which keep their precedence.
void PLSymbol::installIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    QStringList candidates = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                       QStandardPaths::LocateDirectory);
    candidates.append(QStringLiteral("/usr/share/icons"));
    for (const QString &dir : std::as_const(candidates)) {
        if (!paths.contains(dir) && QFileInfo(dir).isDir())
            paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);

    const QString platform = QGuiApplication::platformName();
    const QString theme = QIcon::themeName();
    // An empty name or "hicolor", the bare base theme, means that no desktop has chosen one. The
    // offscreen and minimal platforms get Breeze whatever name is set; elsewhere the chosen theme
    // stays and Breeze fills in for icons it lacks.
    if (theme.isEmpty() || theme == QLatin1String("hicolor") || platform == QLatin1String("offscreen")
        || platform == QLatin1String("minimal"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}
