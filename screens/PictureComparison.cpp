/*
 * Measures how far two images are apart, pixel by pixel, and words the result. compare() fills a
 * fresh result: a size mismatch ends the work early, otherwise one pass over the rows gathers the
 * count, the largest difference and the enclosing rectangle. matches() and describe() read those
 * fields, and describe() needs the same two images again because the result keeps no sizes.
 */
#include "screens/PictureComparison.h"

#include <algorithm>
#include <cstdlib>

PictureComparison PictureComparison::compare(const QImage &committed, const QImage &fresh)
{
    PictureComparison result;
    if (committed.size() != fresh.size()) {
        result.sameSize = false;
        return result;
    }
    // One format for both: a PNG read back and a grabbed widget can differ in
    // format while showing the same pixels.
    const QImage a = committed.convertToFormat(QImage::Format_ARGB32);
    const QImage b = fresh.convertToFormat(QImage::Format_ARGB32);
    // The cast comes before the multiplication, so the product is worked out in qsizetype and not
    // in int.
    result.totalPixels = qsizetype(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] == rowB[x])
                continue;
            // The worst channel counts, not the sum: ff101010 against ff121510 differs by 2, 5 and
            // 0, which gives 5.
            const int difference = std::max({std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                              std::abs(qBlue(rowA[x]) - qBlue(rowB[x])), std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x]))});
            result.largestChannelDifference = std::max(result.largestChannelDifference, difference);
            ++result.differentPixels;
            // Uniting with the initial null rectangle yields the pixel's own. Pixels (3,5) and
            // (10,7) give 8x3+3+5.
            result.differingArea |= QRect(x, y, 1, 1);
        }
    }
    return result;
}

bool PictureComparison::matches() const
{
    return sameSize && differentPixels == 0;
}

QString PictureComparison::describe(const QImage &committed, const QImage &fresh) const
{
    if (!sameSize)
        return QStringLiteral("%1x%2, was %3x%4").arg(fresh.width()).arg(fresh.height()).arg(committed.width()).arg(committed.height());
    const QRect &area = differingArea;
    // The divisor is at least 1, so two empty images give 0.00 and no division by zero.
    return QStringLiteral("%1 of %2 pixels (%3 %) in %4x%5+%6+%7, by up to %8")
        .arg(differentPixels)
        .arg(totalPixels)
        .arg(100.0 * double(differentPixels) / double(std::max<qsizetype>(totalPixels, 1)), 0, 'f', 2)
        .arg(area.width())
        .arg(area.height())
        .arg(area.x())
        .arg(area.y())
        .arg(largestChannelDifference);
}
