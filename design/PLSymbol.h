#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringList>

class QPainter;
class QRectF;

// The symbols the screens name ("folder.fill", "magnifyingglass", ...), drawn
// from the Breeze icon theme and tinted by our code.
//
//     PLSymbol::paint(&painter, frame, "gearshape", 12, PLColor::ink3());
//     button->setIcon(PLSymbol::icon("trash", 12, PLColor::ink2()));
//
// Each symbol name maps once, here, to one Breeze icon, or to a text glyph
// where Breeze has no fitting icon, possibly framed (a disc, ring, square or
// slash drawn by us). The icon is always Breeze's, whatever icon
// theme the desktop uses, so every symbol keeps one shape and takes the tint
// exactly. A symbol of point size s is drawn in a square of 1.2 x s, centred
// in the frame it is given; unknown names draw nothing (and log once).
class PLSymbol
{
public:
    // How a symbol's mark is framed, for shapes Breeze only has in parts.
    enum class Frame {
        None,
        Disc,   // mark cut out of a filled circle ("checkmark.circle.fill")
        Ring,   // mark inside a circle outline ("exclamationmark.circle")
        Square, // mark inside a rounded-square outline
        Slash,  // mark struck through ("key.slash")
    };

    struct Entry {
        const char *symbol;
        const char *breezeIcon; // name inside the Breeze theme, or nullptr
        const char *glyph;      // UTF-8 text drawn instead, or nullptr
        Frame frame = Frame::None;
    };

    static const QList<Entry> &entries();
    static bool isKnown(const QString &symbol);
    static QStringList knownSymbols();
    // The Breeze SVG a symbol draws from, or an empty string (glyph or unknown).
    static QString iconFile(const QString &symbol);

    // Side of the square a symbol of `pointSize` occupies.
    static qreal boxSide(qreal pointSize);

    // The tinted symbol as a pixmap of boxSide(pointSize) logical pixels.
    static QPixmap pixmap(const QString &symbol, qreal pointSize, const QColor &tint, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &symbol, qreal pointSize, const QColor &tint);
    // Draws the tinted symbol centred in `frame`.
    static void paint(QPainter *painter, const QRectF &frame, const QString &symbol, qreal pointSize,
                      const QColor &tint);

    // Makes QIcon::fromTheme work where no desktop sets a theme (the offscreen
    // platform, bare X sessions): adds the system icon folders to the search
    // paths and falls back to Breeze. A desktop's own theme stays in charge.
    static void installIconTheme();
};
