#include "screens/TextContrastAudit.h"

#include <QAction>
#include <QMenu>
#include <QPaintEngine>
#include <QRegion>
#include <QWidget>

#include <array>
#include <vector>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "tests/support/ContrastRatio.h"

namespace {

using TokenPair = std::array<PLColorToken, 2>;
constexpr TokenPair kTextTokens{PLColorToken::ink3Text, PLColorToken::ink4Text};
// The faint inks of symbols, rings and lines, where 3:1 is enough: of what
// they paint, only text is measured, which should have taken the text
// tokens. Drawn in ink3 a caption reads 4.0-4.5:1.
constexpr TokenPair kMarkTokens{PLColorToken::ink3, PLColorToken::ink4};
// The stand-ins of the first and second token of a pair: colours nothing
// else has.
const std::array<QColor, 2> kStandIns{QColor(255, 0, 255), QColor(0, 255, 0)};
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
// (the first token, 1) takes green away from the grey it replaced and adds
// red and blue, green (the second, 2) the other way round.
quint8 tokenOf(QRgb drawn, QRgb standIn)
{
    const int green = qGreen(standIn) - qGreen(drawn);
    const int others = qRed(standIn) - qRed(drawn) + qBlue(standIn) - qBlue(drawn);
    return green > 0 || (green == 0 && others < 0) ? 2 : 1;
}

// The picture again, `tokens` drawn in their stand-ins; `whileStoodIn` runs
// before they are put back.
QImage standInPicture(QWidget &shown, const TokenPair &tokens, const std::function<void()> &settle,
                      const std::function<void()> &whileStoodIn = {})
{
    for (std::size_t i = 0; i < tokens.size(); ++i)
        PLColor::setStandIn(tokens[i], kStandIns[i]);
    PLAppearance::instance().recolor();
    settle();
    QImage picture = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (whileStoodIn)
        whileStoodIn();
    for (PLColorToken token : tokens)
        PLColor::setStandIn(token, std::nullopt);
    PLAppearance::instance().recolor();
    settle();
    return picture;
}

// A paint engine that draws nothing and notes where text goes, and in what
// colour, as QPainter hands it over: labels, painted rows and documents
// alike, and nothing that is not text.
class TextPlaces : public QPaintEngine
{
public:
    struct Text {
        QRectF area;
        QRgb color;
    };

    TextPlaces() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Each widget paints with a painter of its own, which starts afresh.
    bool begin(QPaintDevice *) override
    {
        m_pen = 0;
        m_transform = QTransform();
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            m_pen = state.pen().color().rgb();
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.append({m_transform.mapRect(box), m_pen});
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    QList<Text> texts;

private:
    QRgb m_pen = 0;
    QTransform m_transform;
};

// What a widget's texts are drawn on: TextPlaces, sized and spaced like the widget.
class TextPlacesDevice : public QPaintDevice
{
public:
    explicit TextPlacesDevice(const QWidget &like) : m_like(like) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<TextPlaces::Text> &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_like.width();
        case PdmHeight:
            return m_like.height();
        case PdmWidthMM:
            return m_like.widthMM();
        case PdmHeightMM:
            return m_like.heightMM();
        case PdmNumColors:
            return m_like.colorCount();
        case PdmDepth:
            return m_like.depth();
        case PdmDpiX:
            return m_like.logicalDpiX();
        case PdmDpiY:
            return m_like.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_like.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_like.physicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget &m_like;
    mutable TextPlaces m_engine;
};

// Where `shown` draws text, in the picture, and in what colour.
QList<TextPlaces::Text> textsIn(QWidget &shown, qreal scale)
{
    TextPlacesDevice device(shown);
    shown.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    QList<TextPlaces::Text> texts = device.texts();
    for (TextPlaces::Text &text : texts)
        text.area = QRectF(text.area.topLeft() * scale, text.area.size() * scale);
    return texts;
}

// Where `shown` draws text in either stand-in, in the picture: one region
// for each.
std::array<QRegion, 2> textsInStandIns(QWidget &shown, qreal scale)
{
    std::array<QRegion, 2> places;
    for (const TextPlaces::Text &text : textsIn(shown, scale)) {
        for (std::size_t i = 0; i < kStandIns.size(); ++i)
            if (text.color == kStandIns[i].rgb())
                places[i] += text.area.toAlignedRect();
    }
    return places;
}

// Where dimmed or disabled widgets of `shown` are, and the disabled items of
// its menus, in the picture.
QRegion leftOut(QWidget &shown, qreal scale)
{
    QRegion region;
    const auto leave = [&](QWidget *widget, const QRect &area) {
        const QPointF at = QPointF(widget->mapTo(&shown, area.topLeft())) * scale;
        region += QRectF(at, QSizeF(area.size()) * scale).toAlignedRect();
    };
    QList<QWidget *> widgets = shown.findChildren<QWidget *>();
    widgets.prepend(&shown);
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisibleTo(&shown))
            continue;
        if (!widget->isEnabled() || widget->graphicsEffect())
            leave(widget, widget->rect());
        else if (auto *menu = qobject_cast<QMenu *>(widget))
            for (QAction *action : menu->actions())
                if (!action->isEnabled())
                    leave(menu, menu->actionGeometry(action));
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

// The runs `tokens` paint in `standIn` measured on `drawn`; with `within`,
// only of the pixels in the places of their token there.
QList<TextContrastAudit::Finding> findings(const QImage &drawn, const QImage &standIn, const QRegion &skipped,
                                           const TokenPair &tokens, const std::array<QRegion, 2> *within)
{
    if (standIn.size() != drawn.size())
        return {};
    const int width = drawn.width();
    const int height = drawn.height();
    std::vector<quint8> changed(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (drawn.pixel(x, y) != standIn.pixel(x, y) && !skipped.contains({x, y})) {
                const quint8 token = tokenOf(drawn.pixel(x, y), standIn.pixel(x, y));
                if (!within || (*within)[token - 1u].contains({x, y}))
                    changed[std::size_t(y * width + x)] = token;
            }

    QList<TextContrastAudit::Finding> found;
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
        found.append({run.bounds, PLColor::assetName(tokens[run.token - 1u]), strongest.name(), background.name(), ratio});
    }
    return found;
}

// A filled control's colour (a button's red, blue or green, a badge's),
// as opposed to a surface's grey or a tint laid over one.
bool isColouredFill(const QColor &color)
{
    return color.hsvSaturationF() >= 0.4f && color.valueF() >= 0.45f;
}

// Each text of `shown` drawn on a coloured fill (`drawn` its picture): the
// strongest contrast its pixels make with the colour most of its box and
// the margin around it have, which is the fill.
QList<TextContrastAudit::Finding> labelsOnFills(QWidget &shown, const QImage &drawn, const QRegion &skipped, qreal scale)
{
    QList<TextContrastAudit::Finding> found;
    for (const TextPlaces::Text &text : textsIn(shown, scale)) {
        const QRect area = text.area.toAlignedRect().intersected(drawn.rect());
        if (area.width() < kThinnest || area.height() < kThinnest || skipped.intersects(area))
            continue;
        const QColor fill = ContrastRatio::commonest(drawn, area.adjusted(-kMargin, -kMargin, kMargin, kMargin));
        if (!fill.isValid() || !isColouredFill(fill))
            continue;
        QColor strongest = fill;
        double ratio = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (const QColor pixel = QColor::fromRgb(drawn.pixel(x, y)); ContrastRatio::between(pixel, fill) > ratio)
                    ratio = ContrastRatio::between(pixel, fill), strongest = pixel;
        found.append({area, QStringLiteral("label"), strongest.name(), fill.name(), ratio});
    }
    return found;
}

} // namespace

QList<TextContrastAudit::Finding> TextContrastAudit::measure(QWidget &shown, const QImage &picture,
                                                             const std::function<void()> &settle)
{
    const QImage drawn = picture.convertToFormat(QImage::Format_RGB32);
    const qreal scale = picture.devicePixelRatio();
    const QRegion skipped = leftOut(shown, scale);
    QList<Finding> measured = findings(drawn, standInPicture(shown, kTextTokens, settle), skipped, kTextTokens, nullptr);
    std::array<QRegion, 2> texts;
    const QImage marks = standInPicture(shown, kMarkTokens, settle, [&] { texts = textsInStandIns(shown, scale); });
    measured += findings(drawn, marks, skipped, kMarkTokens, &texts);
    measured += labelsOnFills(shown, drawn, skipped, scale);
    return measured;
}
