#include "screens/TextContrastAudit.h"

#include <QRegion>
#include <QWidget>

#include <array>
#include <vector>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "tests/support/ContrastRatio.h"

namespace {

constexpr std::array kTextTokens{PLColorToken::ink3Text, PLColorToken::ink4Text};
// Pixels this close belong to one run of text: the letters and words of a
// line with the dashes, dots and list marks between them (a thin stroke
// alone never reaches its full colour, a line's stems do), and the lines of
// a paragraph. A run thinner than kThinnest either way is a dash or a dot
// standing alone, read as punctuation, not measured as text.
constexpr int kReachX = 16;
constexpr int kReachY = 2;
constexpr int kThinnest = 3;
// How far around a run its surface is read.
constexpr int kMargin = 3;

// Which stand-in changed a pixel, however faintly it was blended: magenta
// (ink3Text, 1) takes green away from the grey it replaced and adds red and
// blue, green (ink4Text, 2) the other way round.
quint8 textTokenOf(QRgb drawn, QRgb standIn)
{
    const int green = qGreen(standIn) - qGreen(drawn);
    const int others = qRed(standIn) - qRed(drawn) + qBlue(standIn) - qBlue(drawn);
    return green > 0 || (green == 0 && others < 0) ? 2 : 1;
}

// The picture again, the grey text tokens drawn in colours nothing else has.
QImage standInPicture(QWidget &shown, const std::function<void()> &settle)
{
    PLColor::setStandIn(PLColorToken::ink3Text, QColor(255, 0, 255));
    PLColor::setStandIn(PLColorToken::ink4Text, QColor(0, 255, 0));
    PLAppearance::instance().recolor();
    settle();
    QImage picture = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (PLColorToken token : kTextTokens)
        PLColor::setStandIn(token, std::nullopt);
    PLAppearance::instance().recolor();
    settle();
    return picture;
}

// Where dimmed or disabled widgets of `shown` are, in the picture.
QRegion leftOut(QWidget &shown, qreal scale)
{
    QRegion region;
    QList<QWidget *> widgets = shown.findChildren<QWidget *>();
    widgets.prepend(&shown);
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisibleTo(&shown) || (widget->isEnabled() && !widget->graphicsEffect()))
            continue;
        const QRectF area(QPointF(widget->mapTo(&shown, QPoint(0, 0))) * scale, QSizeF(widget->size()) * scale);
        region += area.toAlignedRect();
    }
    return region;
}

struct Run {
    quint8 token = 0;
    QList<QPoint> pixels;
    QRect bounds;
};

// The changed pixels (by the token they are drawn in, 0 for none),
// gathered into runs of neighbours in one token.
QList<Run> runs(const std::vector<quint8> &changed, int width, int height)
{
    std::vector<bool> seen(changed.size(), false);
    QList<Run> found;
    for (int start = 0; start < int(changed.size()); ++start) {
        const quint8 token = changed[std::size_t(start)];
        if (!token || seen[std::size_t(start)])
            continue;
        Run run;
        run.token = token;
        QList<int> queue{start};
        seen[std::size_t(start)] = true;
        while (!queue.isEmpty()) {
            const int at = queue.takeLast();
            const QPoint p(at % width, at / width);
            run.pixels.append(p);
            run.bounds |= QRect(p, QSize(1, 1));
            for (int dy = -kReachY; dy <= kReachY; ++dy) {
                for (int dx = -kReachX; dx <= kReachX; ++dx) {
                    const int x = p.x() + dx;
                    const int y = p.y() + dy;
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    const int next = y * width + x;
                    if (changed[std::size_t(next)] == token && !seen[std::size_t(next)]) {
                        seen[std::size_t(next)] = true;
                        queue.append(next);
                    }
                }
            }
        }
        found.append(run);
    }
    return found;
}

} // namespace

QList<TextContrastAudit::Finding> TextContrastAudit::measure(QWidget &shown, const QImage &picture,
                                                             const std::function<void()> &settle)
{
    const QImage drawn = picture.convertToFormat(QImage::Format_RGB32);
    const QImage standIn = standInPicture(shown, settle);
    if (standIn.size() != drawn.size())
        return {};
    const QRegion skipped = leftOut(shown, picture.devicePixelRatio());
    const int width = drawn.width();
    const int height = drawn.height();
    std::vector<quint8> changed(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (drawn.pixel(x, y) != standIn.pixel(x, y) && !skipped.contains({x, y}))
                changed[std::size_t(y * width + x)] = textTokenOf(drawn.pixel(x, y), standIn.pixel(x, y));

    QList<Finding> findings;
    for (const Run &run : runs(changed, width, height)) {
        if (run.bounds.width() < kThinnest || run.bounds.height() < kThinnest)
            continue;
        const QRect around = run.bounds.adjusted(-kMargin, -kMargin, kMargin, kMargin);
        const QColor background = ContrastRatio::commonest(
            drawn, around, [&](int x, int y) { return !changed[std::size_t(y * width + x)]; });
        if (!background.isValid())
            continue;
        QColor strongest = background;
        double ratio = 1;
        for (const QPoint &p : run.pixels) {
            const QColor pixel = QColor::fromRgb(drawn.pixel(p));
            const double contrast = ContrastRatio::between(pixel, background);
            if (contrast > ratio)
                ratio = contrast, strongest = pixel;
        }
        findings.append({run.bounds, PLColor::assetName(kTextTokens[run.token - 1u]), strongest.name(),
                         background.name(), ratio});
    }
    return findings;
}
