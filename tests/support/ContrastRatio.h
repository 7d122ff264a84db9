#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

// Contrast as the accessibility guidelines compute it: (L1 + 0.05) / (L2 + 0.05)
// over the relative luminances of two colours, 1 (same) to 21 (black on
// white). Text needs 4.5, a control's outline 3.
namespace ContrastRatio {

inline double luminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double between(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `color` as it shows over `background` (a grab keeps what a widget left
// clear transparent).
inline QColor over(const QColor &color, const QColor &background)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
                            float(color.greenF() * a + background.greenF() * (1 - a)),
                            float(color.blueF() * a + background.blueF() * (1 - a)));
}

// The colour most pixels of `area` have, among those `counted(x, y)` keeps:
// what text or a mark there is drawn on.
template <typename Counted>
QColor commonest(const QImage &image, const QRect &area, Counted counted)
{
    QHash<QRgb, int> counts;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (counted(x, y))
                ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), best = it.key();
    return most ? QColor::fromRgba(best) : QColor();
}

inline QColor commonest(const QImage &image, const QRect &area)
{
    return commonest(image, area, [](int, int) { return true; });
}

// The strongest contrast any drawn pixel of `area` makes with `background`:
// for antialiased text or a thin ring, its fully covered pixels.
inline double strongest(const QImage &image, const QRect &area, const QColor &background)
{
    double best = 1;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            best = std::max(best, between(over(image.pixelColor(x, y), background), background));
    return best;
}

} // namespace ContrastRatio
