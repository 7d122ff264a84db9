/*
 * Checks how transcript text is wrapped into lines and whether the list's rows have the height
 * those lines need. TranscriptTextWrap runs first on a table whose widths are measured in the font
 * itself, then one reused wrapper is compared with new ones over a series of widths. The last test
 * puts the same awkward texts into a model and a view, and lets the row delegate measure each row
 * and paint it into an image. The lowest painted pixel is then held against the height from
 * sizeHint.
 */
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtTest>

#include <limits>

#include "design/PLFont.h"
#include "design/PLMotion.h"
#include "detail/BatchSegmentRow.h"
#include "detail/LiveSegmentRow.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptRowDelegate.h"
#include "detail/TranscriptTextWrap.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The text of transcript lines, at their size.
QFont textFont()
{
    // Takes the size constant of the batch row, so the widths and line heights computed here
    // follow if that size changes.
    return PLFont::make(PLFontFamily::Sans, BatchSegmentRow::kTextSize, QFont::Normal);
}

bool isOneCharacter(const QString &text)
{
    // The first grapheme boundary after the start must be the end of the text. "e" with a
    // combining accent is two code units, but its first boundary is at 2, so it counts as one.
    // Empty text gives -1 and so false.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    return characters.toNextBoundary() == text.size();
}

// Texts a transcript line can hold that its row has to wrap.
QStringList awkwardTexts()
{
    // The order matters: the last test takes the long budget text at index 1 as the row that must
    // grow when the list narrows.
    return {
        u"Yes."_s,
        u"Morning everyone, shall we start with the budget? Marketing overspent by about twelve percent this quarter, "
        "mostly on the trade fair, and we should talk about what that means for the rest of the year."_s,
        u"The link is https://example.com/reports/2026/q1/budget-review-final-final-v3.pdf if you want it."_s,
        u"Great work 🎉🎉 everyone 👏 — really, well done!"_s,
        u"Supercalifragilisticexpialidocious-and-then-some-more-words-without-any-spaces-at-all."_s,
        u"   leading and trailing spaces   "_s,
        u"First point.\nSecond point,\n\nafter a blank line."_s,
        QString(),
    };
}

} // namespace

// Lines of a transcript line at a width, and rows of the transcript list as
// tall as what they paint.
class TestTranscriptLineWrap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows are measured and painted right after a resize, when no transition may be under way.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    // The width is that of `measure` as the font shapes it, plus `slack`:
    // tables stay right whatever the installed font's widths are.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("measure");
        // A small positive slack keeps rounding from breaking an exact fit; a negative one makes
        // the measured text just miss.
        QTest::addColumn<qreal>("slack");
        QTest::addColumn<QStringList>("expected");

        const QString x10 = u"xxxxxxxxxx"_s;
        const QString accented = u"e\u0301"_s; // one character of two code units
        // Empty text gives one empty line, not an empty list, so such a row still has the height
        // of a line.
        QTest::newRow("empty") << QString() << u"word"_s << 0.0 << QStringList{QString()};
        QTest::newRow("only spaces") << u"   "_s << u"word"_s << 0.0 << QStringList{QString()};
        QTest::newRow("fits") << u"Yes, the numbers are in."_s << u"Yes, the numbers are in."_s << 0.5
                              << QStringList{u"Yes, the numbers are in."_s};
        QTest::newRow("exactly as wide as two words") << u"word word word"_s << u"word word"_s << 0.25
                                                      << QStringList{u"word word"_s, u"word"_s};
        // The text and measure of the row above, 0.75 narrower: "word word" no longer fits, and
        // each word gets its own line.
        QTest::newRow("a hair narrower") << u"word word word"_s << u"word word"_s << -0.5
                                         << QStringList{u"word"_s, u"word"_s, u"word"_s};
        QTest::newRow("trailing spaces make no line") << u"word word   "_s << u"word word"_s << -0.5
                                                      << QStringList{u"word"_s, u"word"_s};
        QTest::newRow("leading spaces are dropped") << u"   word word"_s << u"word word"_s << 0.25
                                                    << QStringList{u"word word"_s};
        // The two spaces between "one" and "two" stay, as they lie inside a line. The three before
        // "three" fall at the break and are dropped.
        QTest::newRow("spaces kept inside a line, dropped at a break")
            << u"one  two   three"_s << u"one  two"_s << 0.25 << QStringList{u"one  two"_s, u"three"_s};
        QTest::newRow("line breaks") << u"first\nsecond"_s << u"first second second"_s << 0.0
                                     << QStringList{u"first"_s, u"second"_s};
        QTest::newRow("a blank line stays") << u"first\n\nsecond"_s << u"first second"_s << 0.0
                                            << QStringList{u"first"_s, QString(), u"second"_s};
        QTest::newRow("windows line ends") << u"first\r\nsecond"_s << u"first second"_s << 0.0
                                           << QStringList{u"first"_s, u"second"_s};
        QTest::newRow("a tab is drawn as a space") << u"one\ttwo"_s << u"one two three"_s << 0.0
                                                   << QStringList{u"one two"_s};
        // A break at the non-breaking space would let "aa aa" fill the first line exactly. Both
        // halves have to move down together instead.
        QTest::newRow("a non-breaking space holds") << u"aa aa\u00a0a"_s << u"aa aa"_s << 0.25
                                                    << QStringList{u"aa"_s, u"aa\u00a0a"_s};
        QTest::newRow("punctuation stays with its word") << u"Well, yes \u2014 fine."_s << u"Well, yes"_s << 0.25
                                                         << QStringList{u"Well, yes"_s, u"\u2014 fine."_s};
        QTest::newRow("emoji") << u"Great \U0001F389 work"_s << u"Great \U0001F389"_s << 0.25
                               << QStringList{u"Great \U0001F389"_s, u"work"_s};
        QTest::newRow("a word wider than a line is cut") << x10 + x10 + x10 << x10 << 0.25
                                                         << QStringList{x10, x10, x10};
        // Filling the line letter by letter would give "xxxxx-xxxx". The break after the hyphen is
        // taken first, and the ten letters left just fill the second line.
        QTest::newRow("a long word is cut after a hyphen first") << u"xxxxx-"_s + x10 << x10 << 0.25
                                                                 << QStringList{u"xxxxx-"_s, x10};
        // Fifteen letters are cut after ten; the five left over are treated as a word, so "ok"
        // fits beside them.
        QTest::newRow("the words after a cut word join its end") << x10 + u"xxxxx ok"_s << x10 << 0.25
                                                                 << QStringList{x10, u"xxxxx ok"_s};
        // Twelve code units, two characters to a line, so the cuts fall after 4 and 8. Counting
        // code units wrongly could part a letter from its accent.
        QTest::newRow("a cut never splits a character") << accented.repeated(6) << accented.repeated(2) << 0.25
                                                         << QStringList{accented.repeated(2), accented.repeated(2),
                                                                        accented.repeated(2)};
        // Each line takes at least one character even where none fits; otherwise wrapping could
        // not get to the end of the text.
        QTest::newRow("narrower than a character") << u"abc"_s << u"a"_s << -3.0
                                                   << QStringList{u"a"_s, u"b"_s, u"c"_s};
    }

    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QString, measure);
        QFETCH(qreal, slack);
        QFETCH(QStringList, expected);
        const TranscriptTextWrap wrap(textFont());
        // Measured with the wrapper's own font object, so the limit and the line widths come from
        // the same shaping.
        const qreal width = wrap.font().horizontalAdvance(measure) + slack;
        const QStringList got = wrap.lines(text, width);
        QCOMPARE(got, expected);
        // The count has to agree with the lines themselves, as a height worked out from it would
        // otherwise not suit what is painted.
        QCOMPARE(wrap.lineCount(text, width), got.size());
        // Asked again, from the widths it remembers: the same lines.
        QCOMPARE(wrap.lines(text, width), got);
        // As places in the text, all of them or the first ones and one more.
        for (const qsizetype most : {qsizetype(100), qsizetype(1), qsizetype(0)}) {
            // The limit lets one line more through than it says: 0 gives the first line, 1 the
            // first two, and 100 all the lines of these short texts.
            QStringList placed;
            for (const TranscriptTextWrap::Span &span : wrap.spans(text, width, most))
                placed << TranscriptTextWrap::lineText(text, span);
            // mid stops at the end of the list, so the same expression serves a limit beyond the
            // number of lines.
            QCOMPARE(placed, got.mid(0, most + 1));
        }
        for (const QString &line : got) {
            // A line may be wider than the limit only if it is a single character, which cannot be
            // cut further. The half unit allows for rounding.
            QVERIFY2(wrap.font().horizontalAdvance(line) <= width + 0.5 || isOneCharacter(line), qPrintable(line));
            QVERIFY2(line.trimmed() == line, qPrintable(line));
        }
    }

    // One wrapper serves every width: the widths it remembers from one width
    // give the lines a fresh wrapper gives at the next, and a narrower width
    // never gives fewer lines.
    void aWidthChangeWrapsAfresh()
    {
        const TranscriptTextWrap kept(textFont());
        // 300 comes back twice after narrower widths, and 8 is narrow enough to force cuts inside
        // words. A remembered width that wrongly depended on an earlier limit would show up as a
        // difference.
        const QList<qreal> widths{300, 120, 300, 45, 200, 8, 300};
        for (const QString &text : awkwardTexts()) {
            // QMap keeps its keys sorted, so the loop below goes through the five different widths
            // from 8 up to 300. The repeated 300 just overwrites its entry.
            QMap<qreal, qsizetype> counts;
            for (qreal width : widths) {
                const TranscriptTextWrap fresh(textFont());
                const QStringList got = kept.lines(text, width);
                QCOMPARE(got, fresh.lines(text, width));
                counts.insert(width, got.size());
                // Every character but white space is shown, in order.
                QString shown = got.join(QString());
                QString all = text;
                // White space is removed from both sides because breaks drop it. What remains must
                // match exactly, so a lost, doubled or misplaced character fails.
                shown.remove(QRegularExpression(u"\\s"_s));
                all.remove(QRegularExpression(u"\\s"_s));
                QCOMPARE(shown, all);
            }
            // Starts at the largest value so that the narrowest width passes; from there the count
            // may stay or fall as the width grows, not rise.
            qsizetype previous = std::numeric_limits<qsizetype>::max();
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                QVERIFY2(it.value() <= previous, qPrintable(text));
                previous = it.value();
            }
        }
    }

    // Each row of the list is as tall as what it paints: nothing below its
    // height (it would run into the next row), and its last text line in its
    // last text line's place (a row measured too tall leaves a gap). Checked
    // for live and final lines, with and without a label, at the pane's
    // width and again after the list narrows.
    void rowsAreAsTallAsWhatTheyPaint_data()
    {
        QTest::addColumn<bool>("liveLines");
        QTest::newRow("final lines") << false;
        QTest::newRow("live lines") << true;
    }

    void rowsAreAsTallAsWhatTheyPaint()
    {
        QFETCH(bool, liveLines);
        TranscriptListModel model;
        QList<TranscriptSegment> finals;
        QList<LiveTranscriptSegment> lives;
        int n = 0;
        for (const QString &text : awkwardTexts()) {
            ++n;
            // Final lines with an odd number get a speaker and even ones none, so both layouts
            // occur. The first runs from 5 s to 9 s as "Speaker 1"; the second has no label.
            finals.append(TranscriptSegment{.startTime = n * 5.0, .endTime = n * 5.0 + 4,
                                            .speaker = n % 2 ? std::optional(u"Speaker %1"_s.arg(n)) : std::nullopt,
                                            .text = text});
            lives.append(LiveTranscriptSegment{.startTime = n * 5.0, .endTime = n * 5.0 + 4, .text = text, .isFinal = true});
        }
        if (liveLines)
            model.showLive(lives);
        else
            model.showFinal(finals, std::nullopt, QUuid::createUuid(), std::nullopt);

        TranscriptListView view(model);
        view.resize(360, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const TranscriptRowDelegate &delegate = view.delegate();
        const QFontMetricsF text(textFont());
        // Filled at 360 px only, and compared after the loop with a height at 240 px.
        QList<int> wideHeights;
        for (int width : {360, 240}) {
            view.resize(width, 600);
            // Lets the resize reach the viewport, whose width is used for painting below.
            QCoreApplication::processEvents();
            for (int row = 0; row < model.rowCount(); ++row) {
                QStyleOptionViewItem option;
                option.initFrom(&view);
                // A focus frame would be painted pixels too and could be taken for the bottom of
                // the text.
                option.state &= ~QStyle::State_HasFocus;
                const QModelIndex index = model.index(row);
                const QSize size = delegate.sizeHint(option, index);
                if (width == 360)
                    wideHeights.append(size.height());
                option.rect = QRect(0, 0, view.viewport()->width(), size.height());
                // The 60 extra pixels catch anything painted below the row's height, which an
                // image of the exact size would cut off unnoticed. On the transparent ground any
                // pixel with alpha counts as ink.
                QImage image(option.rect.width(), size.height() + 60, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                {
                    // The inner block ends the painter before the image's pixels are read.
                    QPainter painter(&image);
                    delegate.paint(&painter, option, index);
                }
                int inkBottom = -1;
                // Searches upwards from the bottom, so the first hit is the lowest ink. The break
                // leaves only the inner loop; the condition on inkBottom then ends the outer one.
                for (int y = image.height() - 1; y >= 0 && inkBottom < 0; --y) {
                    for (int x = 0; x < image.width(); ++x) {
                        if (qAlpha(image.pixel(x, y)) > 0) {
                            inkBottom = y;
                            break;
                        }
                    }
                }
                const QString what = u"row %1 at %2: ink to %3, height %4"_s.arg(row).arg(width).arg(inkBottom).arg(size.height());
                // Holds for the empty text as well: its row must still paint something.
                QVERIFY2(inkBottom >= 0, qPrintable(what));
                // The gap between rows is part of the height but must stay unpainted, so ink has
                // to end above it.
                const int lineBottom = size.height() - int(TranscriptRowDelegate::kRowGap);
                QVERIFY2(inkBottom < lineBottom, qPrintable(what));
                // The other limit: the ink may end at most one text line and both kinds of padding
                // above the gap. Adding up the two paddings lets one bound serve live and final
                // rows, and a row measured several lines too tall still fails.
                QVERIFY2(inkBottom >= lineBottom - LiveSegmentRow::kPaddingV - BatchSegmentRow::kPaddingV - text.height(),
                         qPrintable(what));
            }
        }
        // The long line took more lines at the narrower width.
        QStyleOptionViewItem option;
        // The option is left bare, with no rectangle or widget, so this relies on the delegate
        // knowing the list's present width, 240 px after the loop.
        QVERIFY(delegate.sizeHint(option, model.index(1)).height() > wideHeights[1]);
    }
};

BREVICANTO_TEST_MAIN(TestTranscriptLineWrap)
#include "TestTranscriptLineWrap.moc"
