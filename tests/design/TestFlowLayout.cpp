/*
 * Checks how FlowLayout breaks children into rows, first as plain arithmetic and then on live
 * widgets. The table feeds arrangeRows, which takes sizes and returns positions and a total size,
 * so those cases need no window. The last test puts fixed-size widgets into a shown host and
 * expects the same numbers, shifted by the margins.
 */
#include <QWidget>
#include <QtTest>

#include "design/FlowLayout.h"
#include "support/TestMain.h"

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;

namespace {

// A child with a fixed ideal size, as a tag chip has.
class Box : public QWidget
{
public:
    explicit Box(QSize size)
        : m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrangesRows_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<Sizes>("children");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<QSizeF>("size");
        // With a spacing of 4 the third child would span 88 to 128, past 100, so it starts a row
        // at y = 20 + 4. The reported width is the limit, not the 84 the first row uses.
        QTest::newRow("third child wraps") << 100.0 << Sizes{{40, 20}, {40, 20}, {40, 20}}
                                           << Points{{0, 0}, {44, 0}, {0, 24}} << QSizeF(100, 44);
        QTest::newRow("ending exactly on the limit stays") << 84.0 << Sizes{{40, 20}, {40, 20}}
                                                           << Points{{0, 0}, {44, 0}} << QSizeF(84, 20);
        QTest::newRow("one pixel over wraps") << 83.0 << Sizes{{40, 20}, {40, 20}}
                                              << Points{{0, 0}, {0, 24}} << QSizeF(83, 44);
        QTest::newRow("too wide child sits alone") << 100.0 << Sizes{{120, 20}, {30, 20}}
                                                   << Points{{0, 0}, {0, 24}} << QSizeF(100, 44);
        // The second row clears the tallest child of the first: 30 + 4 = 34, and 34 + 10 = 44 in
        // all.
        QTest::newRow("row as tall as its tallest") << 100.0 << Sizes{{40, 20}, {40, 30}, {40, 10}}
                                                    << Points{{0, 0}, {44, 0}, {0, 34}} << QSizeF(100, 44);
        // A child too wide for even an empty row must not leave a blank row above it, so the first
        // stays at y = 0.
        QTest::newRow("every child too wide") << 50.0 << Sizes{{60, 10}, {70, 12}}
                                              << Points{{0, 0}, {0, 14}} << QSizeF(50, 26);
        QTest::newRow("no children") << 100.0 << Sizes{} << Points{} << QSizeF(100, 0);
    }

    void arrangesRows()
    {
        QFETCH(qreal, width);
        QFETCH(Sizes, children);
        QFETCH(Points, positions);
        QFETCH(QSizeF, size);
        const FlowLayout::Arrangement a = FlowLayout::arrangeRows(width, children, 4);
        QCOMPARE(a.positions, positions);
        QCOMPARE(a.size, size);
    }

    void withoutAWidthEverythingStaysInOneRow()
    {
        const FlowLayout::Arrangement a = FlowLayout::arrangeRows(std::nullopt, {{40, 20}, {120, 30}, {10, 5}}, 4);
        QCOMPARE(a.positions, (Points{{0, 0}, {44, 0}, {168, 0}}));
        // Without a limit the width is that of the row itself: 168 + 10 = 178.
        QCOMPARE(a.size, QSizeF(178, 30));
    }

    void placesRealWidgetsAndReportsItsHeightForWidth()
    {
        QWidget host;
        auto *flow = new FlowLayout(4, &host);
        flow->setContentsMargins(20, 0, 20, 12);
        QList<Box *> boxes;
        for (QSize s : {QSize(40, 20), QSize(40, 30), QSize(40, 10)}) {
            boxes.append(new Box(s));
            flow->addWidget(boxes.last());
        }
        auto *hidden = new Box(QSize(40, 20));
        flow->addWidget(hidden);
        hidden->hide(); // hidden children take no place

        QVERIFY(flow->hasHeightForWidth());
        // The side margins take 40 of the 140, leaving the 100 of the "row as tall as its tallest"
        // case: 44, plus the bottom margin of 12.
        QCOMPARE(flow->heightForWidth(140), 44 + 12);
        QCOMPARE(flow->heightForWidth(300), 30 + 12);
        QCOMPARE(flow->sizeHint(), QSize(40 + 4 + 40 + 4 + 40 + 40, 30 + 12));

        host.resize(140, flow->heightForWidth(140));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(boxes[0]->geometry(), QRect(20, 0, 40, 20));
        QCOMPARE(boxes[1]->geometry(), QRect(64, 0, 40, 30));
        QCOMPARE(boxes[2]->geometry(), QRect(20, 34, 40, 10));

        // Wider: one row; the layout re-arranges from scratch.
        host.resize(300, flow->heightForWidth(300));
        // Polls, because the new geometry may only arrive once the event loop has handled the
        // resize. The x is 20 + 2 * (40 + 4) = 108.
        QTRY_COMPARE(boxes[2]->geometry(), QRect(108, 0, 40, 10));
    }
};

BREVICANTO_TEST_MAIN(TestFlowLayout)
#include "TestFlowLayout.moc"
