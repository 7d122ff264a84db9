#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// How far a fresh render of a screen is from its committed picture. Pixels
// whose channels all lie within kChannelTolerance of each other count as the
// same (antialiasing and blending may differ by a step or two between
// builds); a picture matches while no more than kPixelTolerance pixels
// differ. Renders are exact from run to run, and one changed letter already
// moves some dozens of pixels, so the bound is small.
struct PictureComparison {
    static constexpr int kChannelTolerance = 8;
    static constexpr qsizetype kPixelTolerance = 12;

    bool sameSize = true;
    qsizetype differentPixels = 0;
    qsizetype totalPixels = 0;
    int largestChannelDifference = 0;
    QRect differingArea; // around the pixels that count as different

    static PictureComparison compare(const QImage &committed, const QImage &fresh);

    bool matches() const;
    // "1234 of 560000 pixels (0.22 %) in 120x16+40+300, by up to 255" or "800x600, was 820x600".
    QString describe(const QImage &committed, const QImage &fresh) const;
};
