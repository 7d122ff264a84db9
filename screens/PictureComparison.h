#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// How far a fresh render of a screen is from its committed picture. Renders
// are exact: the same on every run, and the same from a debug build as from
// an optimised one. So a picture matches only when every pixel is the same;
// a background one level lighter is a different picture.
struct PictureComparison {
    bool sameSize = true;
    qsizetype differentPixels = 0;
    qsizetype totalPixels = 0;
    int largestChannelDifference = 0;
    QRect differingArea; // around the pixels that differ

    static PictureComparison compare(const QImage &committed, const QImage &fresh);

    bool matches() const;
    // "1234 of 560000 pixels (0.22 %) in 120x16+40+300, by up to 255" or "800x600, was 820x600".
    QString describe(const QImage &committed, const QImage &fresh) const;
};
