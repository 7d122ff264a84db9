/*
 * Checks the formats and markers NoteStyle hands out against fixed expected values, and checks
 * where one list item's lines fall once laid out. For a test with a partner ending in _data, Qt
 * Test fills a table from the partner first, then runs the test once per row, and QFETCH looks a
 * column up by its name and type. The list item test goes through NoteDocuments::read to a
 * laid-out QTextDocument, while the others call NoteStyle directly. The tests share no state, so
 * they can run in any order.
 */
#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include "NoteDocuments.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "editor/NoteStyle.h"
#include "support/TestMain.h"

// The paragraph and character formats of the notes, and how a list item is
// laid out from them.
class TestNoteStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listItemsAtEachLevel_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<qreal>("markerSize");
        QTest::addColumn<qreal>("firstLine");
        QTest::addColumn<qreal>("textEdge");

        QTest::newRow("bullet level 0") << "- x" << "●\t" << 10.0 << 0.0 << 18.0;
        QTest::newRow("bullet level 1") << "\t- x" << "○\t" << 11.0 << 22.0 << 40.0;
        QTest::newRow("bullet level 2") << "\t\t- x" << "■\t" << 10.0 << 44.0 << 62.0;
        QTest::newRow("bullet level 3") << "\t\t\t- x" << "■\t" << 10.0 << 66.0 << 84.0;
        QTest::newRow("numbered level 1") << "\t1. x" << "1.\t" << 11.0 << 22.0 << 40.0;
        QTest::newRow("numbered level 4") << "\t\t\t\t1. x" << "1.\t" << 10.0 << 88.0 << 106.0;
    }

    // The marker's tab ends where wrapped lines start, whatever the level.
    void listItemsAtEachLevel()
    {
        QFETCH(QString, line);
        QFETCH(QString, marker);
        QFETCH(qreal, markerSize);
        QFETCH(qreal, firstLine);
        QFETCH(qreal, textEdge);

        // Twelve repeats of 23 characters add 276 characters, far too many for one line at a width
        // of 400, so there is a second line to measure.
        const QString words = QStringLiteral(" a long item that wraps").repeated(12);
        const auto document = NoteDocuments::read(line + words);
        // The margin would shift every x position, so it is removed to let level 0 start at
        // exactly 0.
        document->setDocumentMargin(0);
        document->setTextWidth(400);
        const QTextBlock block = document->begin();
        QVERIFY(block.text().startsWith(marker));

        // Position 0 is the marker's glyph, which has a size of its own and is raised above the
        // baseline.
        const QTextCharFormat markerFormat = NoteDocuments::formatAt(block, 0);
        QCOMPARE(PLFont::designSize(markerFormat.font()), markerSize);
        QVERIFY(markerFormat.baselineOffset() > 0);

        // Asking for the rectangle makes the document lay the block out, so this comes before the
        // lines are counted. Line positions are relative to the block, which is why box.x() is
        // added to each of them below.
        const QRectF box = document->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 1);
        const QTextLine first = layout->lineAt(0);
        QCOMPARE(box.x() + first.x(), firstLine);
        // The cursor position right after the marker is its length: 2 for a glyph and its tab, 3
        // for "1." and its tab. Its x is therefore where the tab ends.
        QCOMPARE(box.x() + first.cursorToX(int(marker.size())), textEdge);
        QCOMPARE(box.x() + layout->lineAt(1).x(), textEdge);
    }

    // Fonts, sizes, kerns and colours of each character format.
    void characterFormats()
    {
        const QFont body = NoteStyle::bodyFormat().font();
        QCOMPARE(PLFont::designSize(body), 16.0);
        QCOMPARE(body.weight(), QFont::Normal);
        // QFont keeps spacing in 1/64 px.
        QVERIFY(qAbs(body.letterSpacing() - 0.08) < 1.0 / 64);
        QVERIFY(!NoteStyle::isSansFont(body));

        const QFont h1 = NoteStyle::headingFormat(NoteBlockKind::h1).font();
        QCOMPARE(PLFont::designSize(h1), 22.0);
        QCOMPARE(h1.weight(), QFont::Bold);
        // Heading kerns are negative, so the expected amount is added. In 1/64 px steps -0.22 is
        // stored as -14/64 = -0.21875, which is 0.00125 off and well inside the tolerance.
        QVERIFY(qAbs(h1.letterSpacing() + 0.22) < 1.0 / 64);
        QVERIFY(NoteStyle::isSansFont(h1));
        const QFont h2 = NoteStyle::headingFormat(NoteBlockKind::h2).font();
        QCOMPARE(PLFont::designSize(h2), 18.0);
        QCOMPARE(h2.weight(), QFont::DemiBold);
        QVERIFY(qAbs(h2.letterSpacing() + 0.18) < 1.0 / 64);
        // A kind that is not a heading gets the body format rather than an empty one.
        QCOMPARE(NoteStyle::headingFormat(NoteBlockKind::bullet), NoteStyle::bodyFormat());

        const QTextCharFormat headingMarker = NoteStyle::headingMarkerFormat();
        QCOMPARE(PLFont::designSize(headingMarker.font()), 16.0);
        QCOMPARE(headingMarker.foreground().color(), PLColor::ink4Text());
        QCOMPARE(NoteStyle::bodyFormat().foreground().color(), PLColor::ink1());

        // This starts from the heading marker's format, whose own colour is ink4Text. Once the AI
        // mark is taken off again, colorFor gives ink1, so a format does not return to the colour
        // it had before it was marked.
        QTextCharFormat ai = NoteStyle::headingMarkerFormat();
        NoteStyle::markAIAuthored(ai);
        QVERIFY(NoteStyle::isAIAuthored(ai));
        QCOMPARE(NoteStyle::colorFor(ai), PLColor::ink3Text());
        NoteStyle::unmarkAIAuthored(ai);
        QVERIFY(!NoteStyle::isAIAuthored(ai));
        QCOMPARE(NoteStyle::colorFor(ai), PLColor::ink1());
    }

    // Kinds are held as ints in the table and cast back in the test. The line height is a
    // percentage, so 135 means 1.35 times the font's natural line height.
    void paragraphSpacing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qreal>("before");
        QTest::addColumn<qreal>("after");
        QTest::addColumn<qreal>("lineHeight");

        QTest::newRow("body") << int(NoteBlockKind::body) << 0.0 << 2.0 << 135.0;
        QTest::newRow("h1") << int(NoteBlockKind::h1) << 28.0 << 12.0 << 115.0;
        QTest::newRow("h2") << int(NoteBlockKind::h2) << 24.0 << 10.0 << 120.0;
        QTest::newRow("bullet") << int(NoteBlockKind::bullet) << 0.0 << 2.0 << 135.0;
    }

    void paragraphSpacing()
    {
        QFETCH(int, kind);
        QFETCH(qreal, before);
        QFETCH(qreal, after);
        QFETCH(qreal, lineHeight);

        // Body and heading paragraphs have no indent whatever level is asked.
        const QTextBlockFormat format = NoteStyle::paragraphFormat(NoteBlockKind(kind), 3);
        QCOMPARE(format.topMargin(), before);
        QCOMPARE(format.bottomMargin(), after);
        QCOMPARE(format.lineHeight(), lineHeight);
        QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        // Both sides are booleans: a list kind must have a left margin, and another kind must not.
        QCOMPARE(format.leftMargin() > 0, isListKind(NoteBlockKind(kind)));
        QCOMPARE(NoteStyle::kindOf(format), NoteBlockKind(kind));
        // The level is kept in the format even for body and headings, where it has no effect on
        // the margin.
        QCOMPARE(NoteStyle::levelOf(format), 3);
    }

    // The kind is stored as a string and the level as an int. An unknown or missing kind reads as
    // body, and a missing level as 0. The string "2" is not converted to a level although QVariant
    // could do so, and levels out of range are clamped: 500 to kMaxIndentLevel, -4 to 0.
    void readingKindAndLevel_data()
    {
        QTest::addColumn<QVariant>("kind");
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<int>("expectedLevel");

        QTest::newRow("bullet 2") << QVariant(QStringLiteral("bullet")) << QVariant(2) << int(NoteBlockKind::bullet) << 2;
        QTest::newRow("unknown kind") << QVariant(QStringLiteral("quote")) << QVariant(1) << int(NoteBlockKind::body) << 1;
        QTest::newRow("kind not a string") << QVariant(3) << QVariant(1) << int(NoteBlockKind::body) << 1;
        QTest::newRow("missing both") << QVariant() << QVariant() << int(NoteBlockKind::body) << 0;
        QTest::newRow("level not an int") << QVariant(QStringLiteral("h2")) << QVariant(QStringLiteral("2"))
                                          << int(NoteBlockKind::h2) << 0;
        QTest::newRow("level too deep") << QVariant(QStringLiteral("bullet")) << QVariant(500)
                                        << int(NoteBlockKind::bullet) << NoteStyle::kMaxIndentLevel;
        QTest::newRow("level negative") << QVariant(QStringLiteral("bullet")) << QVariant(-4)
                                        << int(NoteBlockKind::bullet) << 0;
    }

    void readingKindAndLevel()
    {
        QFETCH(QVariant, kind);
        QFETCH(QVariant, level);
        QFETCH(int, expectedKind);
        QFETCH(int, expectedLevel);

        QTextBlockFormat format;
        // An invalid QVariant stands for a property that was never set, so nothing is stored for
        // it.
        if (kind.isValid())
            format.setProperty(NoteStyle::BlockKindProperty, kind);
        if (level.isValid())
            format.setProperty(NoteStyle::IndentLevelProperty, level);
        QCOMPARE(NoteStyle::kindOf(format), NoteBlockKind(expectedKind));
        QCOMPARE(NoteStyle::levelOf(format), expectedLevel);
    }

    // Each text is measured as a bullet, as a numbered item and as body. Six glyphs count as
    // bullet markers, though listMarker is only seen to write three of them. The tab is part of
    // the marker, so a glyph followed by a space measures 0, and "2." is no marker because only
    // the literal "1." is accepted.
    void markers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bulletLength");
        QTest::addColumn<int>("numberedLength");

        QTest::newRow("filled") << "●\tx" << 2 << 0;
        QTest::newRow("hollow") << "○\t" << 2 << 0;
        QTest::newRow("square") << "■\tx" << 2 << 0;
        QTest::newRow("bullet") << "•\tx" << 2 << 0;
        QTest::newRow("white bullet") << "◦\tx" << 2 << 0;
        QTest::newRow("small square") << "▪\tx" << 2 << 0;
        QTest::newRow("glyph without tab") << "● x" << 0 << 0;
        QTest::newRow("numbered") << "1.\tx" << 0 << 3;
        QTest::newRow("other number") << "2.\tx" << 0 << 0;
        QTest::newRow("nothing") << "x" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
    }

    void markers()
    {
        QFETCH(QString, text);
        QFETCH(int, bulletLength);
        QFETCH(int, numberedLength);

        QCOMPARE(NoteStyle::markerLength(NoteBlockKind::bullet, text), bulletLength);
        QCOMPARE(NoteStyle::markerLength(NoteBlockKind::numbered, text), numberedLength);
        QCOMPARE(NoteStyle::markerLength(NoteBlockKind::body, text), 0);
    }

    // Levels past 2 keep the square, and a numbered item has "1." at level 5 too. Kinds without a
    // marker give an empty string.
    void listMarkerOfEachKind()
    {
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::bullet, 0), QStringLiteral("●\t"));
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::bullet, 1), QStringLiteral("○\t"));
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::bullet, 7), QStringLiteral("■\t"));
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::numbered, 5), QStringLiteral("1.\t"));
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::h1, 0), QString());
        QCOMPARE(NoteStyle::listMarker(NoteBlockKind::body, 0), QString());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the
// class.
BREVICANTO_TEST_MAIN(TestNoteStyle)
#include "TestNoteStyle.moc"
