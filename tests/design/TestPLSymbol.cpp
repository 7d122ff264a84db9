/*
 * Renders symbols through PLSymbol and inspects the resulting pixels: the tint must be the only
 * colour, holes must stay transparent, sizes must follow the scale factor, and an unknown name
 * must leave nothing behind. The data function makes one row per known symbol, the test renders
 * that row at size 12, and coverage() reduces the pixmap to a count and a flag that the test then
 * judges. The remaining tests build their own images and pass nothing on to each other.
 */
#include <QIcon>
#include <QPainter>
#include <QtTest>

#include "design/PLSymbol.h"
#include "support/TestMain.h"

namespace {

struct Coverage {
    // Pixels with an alpha above 32, so half-covered edges count and the faintest ones do not.
    int opaquePixels = 0;
    bool onlyTint = true;
};

Coverage coverage(const QPixmap &pixmap, const QColor &tint)
{
    Coverage c;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() == 0)
                continue;
            if (px.alpha() > 32)
                ++c.opaquePixels;
            // Colour is judged only above alpha 64. A premultiplied channel at alpha 64 has steps
            // of about 255 / 64 = 4 levels, so converting it back can miss the tint by 2, which is
            // the tolerance here; fainter pixels would miss by more.
            if (px.alpha() > 64 && (qAbs(px.red() - tint.red()) > 2 || qAbs(px.green() - tint.green()) > 2
                                    || qAbs(px.blue() - tint.blue()) > 2))
                c.onlyTint = false;
        }
    }
    return c;
}

} // namespace

class TestPLSymbol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySymbolDrawsInExactlyItsTint_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString &symbol : PLSymbol::knownSymbols())
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolDrawsInExactlyItsTint()
    {
        QFETCH(QString, symbol);
        const QColor tint(0x3B, 0x5B, 0xDB);
        const QPixmap pm = PLSymbol::pixmap(symbol, 12, tint);
        QVERIFY(!pm.isNull());
        QCOMPARE(pm.size(), QSize(15, 15)); // 1.2 x 12, rounded up
        const Coverage c = coverage(pm, tint);
        QVERIFY2(c.opaquePixels >= 6, qPrintable(QString::number(c.opaquePixels)));
        QVERIFY(c.onlyTint);

        const PLSymbol::Entry entry = *std::find_if(PLSymbol::entries().begin(), PLSymbol::entries().end(),
                                                    [&](const PLSymbol::Entry &e) { return symbol == QLatin1String(e.symbol); });
        // Entries with a null breezeIcon have no file name to check. For the others the path must
        // end in that name plus ".svg", whatever directory it is in.
        if (entry.breezeIcon)
            QVERIFY2(PLSymbol::iconFile(symbol).endsWith(QLatin1String(entry.breezeIcon) + QLatin1String(".svg")),
                     qPrintable(PLSymbol::iconFile(symbol)));
    }

    void cutOutsStaySeeThrough()
    {
        // The warning triangle's "!" and the disc's check are holes, not tint.
        for (const char *symbol : {"exclamationmark.triangle.fill", "checkmark.circle.fill", "xmark.circle.fill"}) {
            const QImage image = PLSymbol::pixmap(QString::fromLatin1(symbol), 20, Qt::red).toImage();
            // The reference is a solid disc on 24 x 24 pixels, the size that 1.2 x 20 gives for
            // the symbol.
            const QImage plainDisc = [] {
                QImage disc(24, 24, QImage::Format_ARGB32_Premultiplied);
                disc.fill(Qt::transparent);
                QPainter p(&disc);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::red);
                p.drawEllipse(QRectF(0.5, 0.5, 23, 23));
                return disc;
            }();
            int holes = 0;
            // Only the middle 12 x 12 pixels are scanned. The corner pixel (6, 6) is at most about
            // 8.5 from the centre, well inside the radius of 11.5, so the reference is opaque
            // throughout the window.
            for (int y = 6; y < 18; ++y)
                for (int x = 6; x < 18; ++x)
                    if (qAlpha(image.pixel(x, y)) < 160 && qAlpha(plainDisc.pixel(x, y)) == 255)
                        ++holes;
            QVERIFY2(holes >= 4, symbol);
        }
    }

    void unknownSymbolsDrawNothing()
    {
        // The expected warning must be announced before the call that logs it. Qt Test fails the
        // function if the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no icon for symbol.*no.such.symbol")));
        QVERIFY(PLSymbol::pixmap(QStringLiteral("no.such.symbol"), 12, Qt::black).isNull());
        QVERIFY(!PLSymbol::isKnown(QStringLiteral("no.such.symbol")));
        QImage canvas(20, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        PLSymbol::paint(&p, QRectF(0, 0, 20, 20), QStringLiteral("no.such.symbol"), 12, Qt::black);
        p.end();
        QCOMPARE(canvas.pixelColor(10, 10), QColor(Qt::white));
    }

    void symbolsScaleWithTheDevicePixelRatio()
    {
        const QPixmap hiDpi = PLSymbol::pixmap(QStringLiteral("gearshape"), 12, Qt::black, 2.0);
        // The scale is applied before rounding up: 1.2 x 12 x 2 = 28.8 gives 29, whereas doubling
        // the rounded 15 would give 30.
        QCOMPARE(hiDpi.size(), QSize(29, 29));
        QCOMPARE(hiDpi.devicePixelRatio(), 2.0);
    }

    void offscreenGetsTheBreezeTheme()
    {
        PLSymbol::installIconTheme();
        QCOMPARE(QIcon::themeName(), QStringLiteral("breeze"));
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("document-open")));
    }
};

BREVICANTO_TEST_MAIN(TestPLSymbol)
#include "TestPLSymbol.moc"
