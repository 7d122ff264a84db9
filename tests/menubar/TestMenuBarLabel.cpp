/*
 * Checks which menu bar image belongs to each recording state and what the drawn images look like.
 * Pixel tests go through render(), at a fixed density of two pixels per point, and look up
 * positions in points through at(), while other tests ask for the finished icons and compare their
 * cache keys or shades. The drawing depends on the process-wide colour scheme, so a test sets the
 * scheme it needs before rendering, and cleanup() removes that override afterwards.
 */
#include <QtTest>

#include "menubar/MenuBarLabel.h"
#include "design/PLAppearance.h"
#include "support/TestMain.h"

// Needed for the Image column of the data table, which QtTest stores as a QVariant.
Q_DECLARE_METATYPE(MenuBarLabel::Image)

// Renders at twice the density so the one-point outline covers whole pixels.
class TestMenuBarLabel : public QObject {
    Q_OBJECT

    static constexpr qreal kRatio = 2.0;

    // Converts to one known format, so that alpha and colour are read alike in all tests.
    static QImage render(MenuBarLabel::Image image)
    {
        return MenuBarLabel::render(image, kRatio).convertToFormat(QImage::Format_ARGB32);
    }
    // Pixel at a position given in points.
    static QColor at(const QImage &image, qreal x, qreal y)
    {
        // int() cuts toward zero, so a point falls on the pixel that contains it: 16.5 becomes 33,
        // and 17.75 becomes 35.5 and then 35.
        return image.pixelColor(int(x * kRatio), int(y * kRatio));
    }
    // The alpha limit keeps out the dot's half-transparent fringe.
    static bool isRed(const QColor &c) { return c.alpha() > 200 && c.red() > 180 && c.green() < 120 && c.blue() < 120; }

private Q_SLOTS:
    // Runs after each test and each row, also when one has failed, so no scheme reaches the next.
    void cleanup() { PLAppearance::instance().setOverride(std::nullopt); }

    void stateChoosesImage_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<MenuBarLabel::Image>("image");
        QTest::newRow("idle") << RecordingState::idle() << MenuBarLabel::Image::Idle;
        // Only recording and error have images of their own; asking for permission and processing
        // look idle.
        QTest::newRow("requesting permission") << RecordingState::requestingPermission() << MenuBarLabel::Image::Idle;
        QTest::newRow("processing") << RecordingState::processing() << MenuBarLabel::Image::Idle;
        QTest::newRow("recording") << RecordingState::recording(QDateTime::currentDateTimeUtc())
                                   << MenuBarLabel::Image::Recording;
        QTest::newRow("error") << RecordingState::error(QStringLiteral("Microphone permission denied"))
                               << MenuBarLabel::Image::Error;
        // The state alone decides, so an error with an empty message is still shown as one.
        QTest::newRow("error without text") << RecordingState::error(QString()) << MenuBarLabel::Image::Error;
    }

    void stateChoosesImage()
    {
        QFETCH(RecordingState, state);
        QFETCH(MenuBarLabel::Image, image);
        QCOMPARE(MenuBarLabel::imageFor(state), image);
        QVERIFY(!MenuBarLabel::iconFor(state).isNull());
    }

    void drawnIconsAreMadeOnce()
    {
        // One scheme throughout, since the icons depend on it and a change may give new ones.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        // Copies of one QIcon share a cache key and separately built icons don't, so equal keys
        // show that the same icon was handed out again.
        const qint64 recording = MenuBarLabel::recordingIcon().cacheKey();
        const qint64 idle = MenuBarLabel::idleIcon().cacheKey();
        QCOMPARE(MenuBarLabel::iconFor(RecordingState::recording(QDateTime::currentDateTimeUtc())).cacheKey(), recording);
        QCOMPARE(MenuBarLabel::iconFor(RecordingState::processing()).cacheKey(), idle);
        QCOMPARE(MenuBarLabel::iconFor(RecordingState::idle()).cacheKey(), idle);
        // Also fails if both icons are null, since those share the key 0.
        QVERIFY(recording != idle);
    }

    void outlineIsARoundedSquareInsetOnePoint()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        const QImage image = render(MenuBarLabel::Image::Idle);
        // 18 points at two pixels each.
        QCOMPARE(image.size(), QSize(36, 36));
        // Stroke on the inset edges, nothing outside them.
        for (const QPointF p : {QPointF(1, 9), QPointF(9, 1), QPointF(16.5, 9), QPointF(9, 16.5)})
            QVERIFY2(at(image, p.x(), p.y()).alpha() > 200, qPrintable(QStringLiteral("edge at %1,%2").arg(p.x()).arg(p.y())));
        // Positions 0.25 and 17.75 fall on pixels 0 and 35, the outermost of the image, where the
        // stroke must not reach.
        for (const QPointF p : {QPointF(0.25, 9), QPointF(9, 0.25), QPointF(17.75, 9), QPointF(9, 17.75)})
            QVERIFY2(at(image, p.x(), p.y()).alpha() < 40, qPrintable(QStringLiteral("outside at %1,%2").arg(p.x()).arg(p.y())));
        // Rounded corners: the inset rectangle's corner point itself stays empty.
        for (const QPointF p : {QPointF(1, 1), QPointF(16.5, 1), QPointF(1, 16.5), QPointF(16.5, 16.5)})
            QVERIFY(at(image, p.x(), p.y()).alpha() < 60);
        // Dark on a light panel.
        QVERIFY(qGray(at(image, 1, 9).rgb()) < 60);
    }

    void glyphIsCentredAndDropped()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        const QImage image = render(MenuBarLabel::Image::Idle);
        // Ink inside the outline belongs to the quotation mark.
        qreal sumX = 0, sumY = 0, count = 0;
        // Pixels 6 to 29 are the points from 3 up to 15, well inside the outline, which lies near
        // pixels 2 and 33.
        for (int y = 6; y < 30; ++y) {
            for (int x = 6; x < 30; ++x) {
                const int alpha = image.pixelColor(x, y).alpha();
                // The mean position weighted by alpha, so smoothed edge pixels count in part. The
                // half moves each index to its pixel's centre.
                sumX += (x + 0.5) * alpha;
                sumY += (y + 0.5) * alpha;
                count += alpha;
            }
        }
        // Asks for more ink than 12 opaque pixels would give, which also keeps the divisions below
        // from dividing by zero.
        QVERIFY(count > 255 * 12);
        const qreal centreX = sumX / count / kRatio;
        const qreal centreY = sumY / count / kRatio;
        // 9 is the middle of the 18 points.
        QVERIFY2(qAbs(centreX - 9) < 1.5, qPrintable(QString::number(centreX)));
        // A quotation mark hangs at the top of its line: the drop brings it to about the middle.
        QVERIFY2(centreY > 5 && centreY < 12, qPrintable(QString::number(centreY)));
    }

    void recordingDotIsRedInBothSchemes()
    {
        for (const auto scheme : {PLAppearance::Scheme::Light, PLAppearance::Scheme::Dark}) {
            PLAppearance::instance().setOverride(scheme);
            const QImage recording = render(MenuBarLabel::Image::Recording);
            const QImage idle = render(MenuBarLabel::Image::Idle);
            // 5 points across, its centre 3 points in from the right and bottom edges.
            QVERIFY(isRed(at(recording, 15, 15)));
            // The dot reaches 2.5 points from its centre at (15, 15). This probe and the next are
            // 1.75 away and so inside it; the two after them are 3.5 away and outside.
            QVERIFY(isRed(at(recording, 13.25, 15)));
            QVERIFY(isRed(at(recording, 15, 16.75)));
            QVERIFY(!isRed(at(recording, 11.5, 15)));
            QVERIFY(!isRed(at(recording, 15, 11.5)));
            QVERIFY(!isRed(at(idle, 15, 15)));
            // The idle image is fully transparent here, so the red above comes from the dot alone.
            QCOMPARE(at(idle, 15, 15).alpha(), 0);
        }
    }

    void idleFollowsTheScheme()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Dark);
        QVERIFY(qGray(at(render(MenuBarLabel::Image::Idle), 1, 9).rgb()) > 200);
        // Asked for again after the scheme was set: reusing icons must not bring back one from
        // another scheme. The position is in the pixmap's own pixels, without kRatio, and the
        // limits are looser than for the sharp render above.
        QVERIFY(qGray(MenuBarLabel::idleIcon().pixmap(18).toImage().pixelColor(1, 9).rgb()) > 150);
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        QVERIFY(qGray(MenuBarLabel::idleIcon().pixmap(18).toImage().pixelColor(1, 9).rgb()) < 100);
    }

    void errorShowsTheWarningSymbol()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        const QImage error = render(MenuBarLabel::Image::Error);
        const QImage idle = render(MenuBarLabel::Image::Idle);
        int differing = 0, inked = 0;
        for (int y = 0; y < error.height(); ++y) {
            for (int x = 0; x < error.width(); ++x) {
                // Each comparison adds 1 when true, so both sums count pixels, out of 36 × 36 =
                // 1296.
                differing += error.pixel(x, y) != idle.pixel(x, y);
                inked += error.pixelColor(x, y).alpha() > 128;
            }
        }
        QVERIFY(inked > 100);
        // Enough changed pixels to rule out the idle image with a small mark added.
        QVERIFY(differing > 200);
        // No rounded-square outline, no dot.
        QVERIFY(at(error, 1, 9).alpha() < 60);
        QVERIFY(!isRed(at(error, 15, 15)));
    }
};

BREVICANTO_TEST_MAIN(TestMenuBarLabel)
#include "TestMenuBarLabel.moc"
