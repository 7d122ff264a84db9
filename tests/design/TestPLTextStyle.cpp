/*
 * Checks the text styles from their numbers down to the drawn glyphs, and then the motion curves.
 * For each style the metrics give size, weight, tracking and line height, PLTextStyleModifier
 * turns them into a QFont, and the test compares PLExactFont's measurements with a QRawFont of the
 * same face and with a wrapped PLTextLabel. Family choice is tested by passing lists of installed
 * families or a Families value, so the fallbacks can be reached on a machine that has all the
 * fonts. Other tests look at which face draws each character. The expected families depend on the
 * fonts installed, which initTestCase checks first.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLMotion.h"
#include "design/PLTextLabel.h"
#include "design/PLTextStyleModifier.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// QFontInfo reports the family that was actually matched, while QFont::family() would only repeat
// the request and hide a fallback.
QString familyOf(const QFont &font)
{
    return QFontInfo(font).family();
}

// Every character as wide as every other (QFontInfo::fixedPitch() misreports some mono faces).
bool monospaced(const QFont &font)
{
    // Compares a narrow and a wide letter, six of each. Letter spacing adds the same amount to
    // both strings, so a tracked font can be tested as well.
    const QFontMetricsF fm(font);
    return qFuzzyCompare(fm.horizontalAdvance(QStringLiteral("iiiiii")), fm.horizontalAdvance(QStringLiteral("MMMMMM")));
}

// x of a cubic Bézier from (0,0) to (1,1) with the given control points, at t.
qreal bezier(qreal a, qreal b, qreal t)
{
    // The start point is 0 and drops out of the sum; the end point is 1 and leaves the bare t
    // cubed. With a = b = 0.2 and t = 0.5 the result is 0.075 + 0.075 + 0.125 = 0.275.
    const qreal u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

} // namespace

class TestPLTextStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other functions and skips them if it fails. Later tests
    // dereference serifFamily() and monoFamily without checking, so both must be known to hold a
    // value by then.
    void initTestCase()
    {
        // The look is designed on these; the build machine installs them.
        QVERIFY2(PLFont::interAvailable(), "fonts-inter is installed");
        QVERIFY(PLFont::serifFamily().has_value());
        QVERIFY(PLFont::installed().monoFamily.has_value());
    }

    void metricsOnTheInstalledFonts_data()
    {
        QTest::addColumn<PLTextStyle>("style");
        QTest::addColumn<qreal>("designedLineSpacing");
        // The spacings are written out as literals rather than computed from the metrics, so a
        // changed style shows up as a failing row.
        const struct {
            const char *name;
            PLTextStyle style;
            qreal lineSpacing;
        } rows[] = {
            {"heroDisplay", PLTextStyle::heroDisplay, 0},   {"pageTitle", PLTextStyle::pageTitle, 0},
            {"sectionHeading", PLTextStyle::sectionHeading, 7.2}, {"briefLead", PLTextStyle::briefLead, 5.4},
            {"bodyText", PLTextStyle::bodyText, 6.4},       {"bodyTight", PLTextStyle::bodyTight, 4},
            {"eyebrow", PLTextStyle::eyebrow, 4.4},         {"eyebrowMd", PLTextStyle::eyebrowMd, 4.8},
            {"eyebrowSm", PLTextStyle::eyebrowSm, 3},       {"badge", PLTextStyle::badge, 4},
            {"sidebarItem", PLTextStyle::sidebarItem, 3.75}, {"sidebarItemBold", PLTextStyle::sidebarItemBold, 3.75},
            {"sidebarStatus", PLTextStyle::sidebarStatus, 3.15}, {"topicChip", PLTextStyle::topicChip, 4.8},
            {"speakerLabel", PLTextStyle::speakerLabel, 3.3}, {"monoMeta", PLTextStyle::monoMeta, 4.4},
            {"uiDefault", PLTextStyle::uiDefault, 3.75},    {"uiSmall", PLTextStyle::uiSmall, 3.3},
            {"caption", PLTextStyle::caption, 3.15},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.style << row.lineSpacing;
    }

    void metricsOnTheInstalledFonts()
    {
        QFETCH(PLTextStyle, style);
        QFETCH(qreal, designedLineSpacing);
        const PLTextStyleMetrics m = PLTextStyleMetrics::of(style);
        // Values such as 3.15 have no exact binary form, hence a tiny tolerance instead of
        // equality.
        QVERIFY(qAbs(m.lineSpacing() - designedLineSpacing) < 1e-9);

        const QFont font = PLTextStyleModifier(style).font();
        switch (m.family) {
        case PLFontFamily::Sans:
            // Inter, in the build's copy that leaves pictographs to the emoji font.
            QCOMPARE(familyOf(font), QStringLiteral("Brevicanto Inter"));
            break;
        case PLFontFamily::Serif:
            QCOMPARE(familyOf(font), *PLFont::serifFamily());
            break;
        case PLFontFamily::Mono:
            QCOMPARE(familyOf(font), *PLFont::installed().monoFamily);
            QVERIFY(monospaced(font));
            break;
        }
        // This is the weight of the matched face, so a family that lacks the requested weight
        // fails here even though the QFont itself carries the right number.
        QCOMPARE(QFontInfo(font).weight(), static_cast<int>(m.weight));

        // 1 pt = 1 logical pixel, fractional sizes included: what PLExactFont
        // measures matches the font's own outlines at exactly that size.
        const PLExactFont exact(font);
        QCOMPARE(exact.size(), m.size);
        // The raw font is the independent yardstick: it takes the face from the QFont and is then
        // set to the style's size, fractions included, without going through PLExactFont.
        QRawFont raw = QRawFont::fromFont(font);
        raw.setPixelSize(m.size);
        QVERIFY2(qAbs(exact.ascent() - raw.ascent()) < 0.5, qPrintable(QString::number(exact.ascent())));
        QVERIFY2(qAbs(exact.descent() - raw.descent()) < 0.5, qPrintable(QString::number(exact.descent())));
        const QString text = QStringLiteral("Meeting 42");
        // Raw glyph advances know nothing of letter spacing, so it is set to zero before the
        // widths are compared. The same untracked width then serves as the base for the tracking
        // check.
        QFont untracked = font;
        untracked.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        qreal outlineWidth = 0;
        for (const QPointF &advance : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text)))
            outlineWidth += advance.x();
        const qreal measured = PLExactFont(untracked).horizontalAdvance(text);
        QVERIFY2(qAbs(measured - outlineWidth) < 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(measured).arg(outlineWidth)));

        // Tracking: each character gets the extra advance.
        const qreal extra = exact.horizontalAdvance(text) - measured;
        // The spacing follows the last character too: "Meeting 42" has ten characters and must
        // grow by ten times the tracking, not nine.
        QVERIFY2(qAbs(extra - text.size() * m.tracking) < 0.5, qPrintable(QString::number(extra)));

        // Wrapped lines lie the style's line height apart (never closer than the font's own lines).
        PLTextLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), style);
        label.setWordWrap(true);
        // Uses the label's own styled font, since the lower limit for the pitch is the spacing of
        // the font the label draws with.
        const qreal natural = PLExactFont(label.styledFont()).lineSpacing();
        const qreal expectedPitch = std::max(m.lineHeight, natural);
        QVERIFY2(qAbs(label.linePitch() - expectedPitch) < 1.0, qPrintable(QString::number(label.linePitch())));
        // At this width the twelve words fit on one line, which gives the height that the wrapped
        // label is compared with.
        const int oneLine = label.heightForWidth(100000);
        // Just wide enough for the first five words; the 2 makes up for the fraction lost in the
        // cast and leaves a little room. The other seven words need at least two more lines.
        const int wrapped = label.heightForWidth(
            static_cast<int>(exact.horizontalAdvance(QStringLiteral("one two three four five"))) + 2);
        // Where the lines break depends on the font, so the number of added lines is worked out
        // from the height. With a pitch of 20 and a difference of 41, 41 / 20 rounds to 2 lines
        // and the leftover 1 is still accepted; a leftover of 2 would mean a wrong pitch.
        const qreal extraLines = std::round((wrapped - oneLine) / expectedPitch);
        QVERIFY(extraLines >= 2);
        QVERIFY2(qAbs((wrapped - oneLine) - extraLines * expectedPitch) <= 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(wrapped - oneLine).arg(extraLines * expectedPitch)));
    }

    void withoutInterSansFallsBackToTheSystemFont()
    {
        // Only the Inter flag differs from the real machine. Passing the families in leaves the
        // installed state alone, so the other tests are not affected.
        const PLFont::Families noInter{false, PLFont::serifFamily(), PLFont::installed().monoFamily};
        const QString systemFamily = familyOf(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        for (PLTextStyle style : {PLTextStyle::heroDisplay, PLTextStyle::sidebarItem, PLTextStyle::eyebrowSm}) {
            const PLTextStyleMetrics m = PLTextStyleMetrics::of(style);
            const QFont font = PLTextStyleModifier(style).font(noInter);
            QCOMPARE(familyOf(font), systemFamily);
            QVERIFY(familyOf(font) != QLatin1String("Inter"));
            QCOMPARE(PLExactFont(font).size(), m.size);
            QCOMPARE(font.weight(), m.weight);
            // Size, weight and tracking must survive the change of family, or the layout would
            // shift along with the typeface.
            QVERIFY(qAbs(font.letterSpacing() - m.tracking) <= 1.0 / 64); // Qt keeps 1/64 px
        }
    }

    void serifFamilyIsTheFirstInstalledCandidate_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");
        // The preferred family stands last in the installed list, so this row fails if the result
        // follows the order of that list instead of the candidates' order.
        QTest::newRow("all four") << QStringList{"Georgia", "Iowan Old Style", "Source Serif Pro", "Source Serif 4"}
                                  << "Source Serif 4";
        QTest::newRow("Pro and Georgia") << QStringList{"Georgia", "Source Serif Pro", "Inter"} << "Source Serif Pro";
        // Matching ignores case, and the result is spelled as the candidate is, not as the
        // installed list has it.
        QTest::newRow("case differs") << QStringList{"georgia"} << "Georgia";
        QTest::newRow("only Debian serifs") << QStringList{"DejaVu Serif", "Noto Serif"} << "Noto Serif";
        QTest::newRow("only DejaVu") << QStringList{"DejaVu Sans", "DejaVu Serif"} << "DejaVu Serif";
        // A sans family such as DejaVu Sans must not be taken for a serif one. The missing result
        // is written as an empty string, which value_or() produces in the test.
        QTest::newRow("none") << QStringList{"Inter", "DejaVu Sans"} << QString();
    }

    void serifFamilyIsTheFirstInstalledCandidate()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QCOMPARE(PLFont::resolveSerifFamily(installed).value_or(QString()), expected);
        QCOMPARE(PLFont::resolve(installed).interAvailable, installed.contains(QLatin1String("Inter")));
    }

    void withoutAnyCandidateSerifUsesTheSystemSerif()
    {
        // Inter is marked as available on purpose: a serif request that wrongly fell back to the
        // sans face would then show up in the family check below.
        const PLFont::Families none{true, std::nullopt, std::nullopt};
        const QFont serif = PLFont::make(PLFontFamily::Serif, 16, QFont::Normal, none);
        QCOMPARE(serif.styleHint(), QFont::Serif);
        QVERIFY(familyOf(serif) != QLatin1String("Inter"));
        // Mono without DejaVu Sans Mono is still a fixed-pitch face.
        const QFont mono = PLFont::make(PLFontFamily::Mono, 11, QFont::Normal, none);
        QVERIFY(monospaced(mono));
        QCOMPARE(PLExactFont(mono).size(), 11.0);
    }

    // Emoji in titles, the sidebar, notes and the transcript draw from the
    // colour emoji font (setup installs fonts-noto-color-emoji), not as the
    // text font's empty boxes nor as another face's black outlines (DejaVu
    // Sans has 😀 and ☕, Noto Sans Symbols2 👍 and ⭐, Inter ❤ and DejaVu
    // Sans Mono ☕ themselves); the text around them stays in the text face,
    // and typographic symbols stay text in every face.
    void charactersDrawFromTheRightFace_data()
    {
        // The family travels through the table as an int and is cast back to PLFontFamily in the
        // test.
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<bool>("emoji");
        const QList<std::pair<const char *, PLFontFamily>> families{
            {"sans", PLFontFamily::Sans}, {"serif", PLFontFamily::Serif}, {"mono", PLFontFamily::Mono}};
        // Three kinds of input: characters that are emoji by default, characters that are text by
        // default and become emoji through U+FE0F, and sequences, namely a skin tone modifier and
        // two emoji joined by U+200D.
        const QStringList emoji{u"\U0001F600"_s,  u"\U0001F44D"_s, u"\u2764\uFE0F"_s, u"\u2615"_s, u"\u2B50"_s,
                                u"\U0001F389"_s, u"\U0001F680"_s, u"\u2705"_s,       u"\u26A1"_s, u"\u2600\uFE0F"_s,
                                u"\u26A0\uFE0F"_s, u"\U0001F44D\U0001F3FD"_s, u"\U0001F468\u200D\U0001F4BB"_s};
        // Honest text: none of these may turn into a colour picture.
        const QStringList text{u"\u2122"_s, u"\u00A9"_s, u"\u00AE"_s, u"\u2194"_s, u"\u2192"_s,
                               u"\u25B6"_s, u"\u25C0"_s, u"\u25AA"_s, u"\u2713"_s, u"\u2B06"_s,
                               u"\u203C"_s, u"\u2139"_s, u"#1"_s,    u"\u2605"_s, u"\u00B7"_s};
        // Every family meets every string: 3 x (13 + 15) = 84 rows. "#1" is among the text because
        // # and the digits also begin keycap emoji, so an emoji font may well have glyphs for
        // them.
        for (const auto &[name, family] : families) {
            for (const QString &e : emoji)
                QTest::addRow("%s emoji %s", name, qPrintable(e)) << int(family) << e << true;
            for (const QString &t : text)
                QTest::addRow("%s text %s", name, qPrintable(t)) << int(family) << t << false;
        }
    }

    void charactersDrawFromTheRightFace()
    {
        QFETCH(int, family);
        QFETCH(QString, symbols);
        QFETCH(bool, emoji);
        const QFont font = PLFont::make(PLFontFamily(family), 13, QFont::Normal);
        // Lays the text out on one line and returns its glyph runs. Qt starts a new run where the
        // font changes, so the runs show which face was really used after fallback. Lines can only
        // be created between beginLayout() and endLayout().
        const auto runs = [&](const QString &text) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            return layout.glyphRuns();
        };
        // The words around the symbols: all thirteen characters in the text face.
        qsizetype inTextFace = 0;
        for (const QGlyphRun &run : runs(u"Ship 42 "_s + symbols + u" done"_s)) {
            if (run.rawFont().familyName() == QFontInfo(font).family())
                inTextFace += run.glyphIndexes().size();
        }
        // "Ship 42 " has 8 characters and " done" has 5. Symbols that the text face draws itself,
        // such as "#1", raise the count above 13, so this is a lower bound.
        QVERIFY(inTextFace >= 13);
        QStringList symbolFaces;
        for (const QGlyphRun &run : runs(symbols))
            symbolFaces << run.rawFont().familyName();
        QVERIFY(!symbolFaces.isEmpty());
        if (emoji) {
            // One string can split into several runs, so the colour font has to be among the faces
            // rather than be the only one.
            QVERIFY2(symbolFaces.contains(u"Noto Color Emoji"_s), qPrintable(symbolFaces.join(u", ")));
        } else {
            QVERIFY2(!symbolFaces.contains(u"Noto Color Emoji"_s), qPrintable(symbolFaces.join(u", ")));
        }
    }

    // The build's copies are the installed faces, glyph for glyph, with only
    // the pictographs unmapped.
    void derivedFacesKeepTheirGlyphs_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<int>("weight");
        QTest::newRow("Inter") << u"Inter"_s << u"Brevicanto Inter"_s << int(QFont::Normal);
        QTest::newRow("Inter semibold") << u"Inter"_s << u"Brevicanto Inter"_s << int(QFont::DemiBold);
        QTest::newRow("mono") << u"DejaVu Sans Mono"_s << u"Brevicanto DejaVu Sans Mono"_s << int(QFont::Normal);
        QTest::newRow("symbols") << u"DejaVu Sans"_s << u"Brevicanto Symbols"_s << int(QFont::Normal);
    }

    void derivedFacesKeepTheirGlyphs()
    {
        QFETCH(QString, installed);
        QFETCH(QString, copy);
        QFETCH(int, weight);
        // Both faces are loaded at the same 40 pixels and weight, so glyph numbers, advances and
        // outlines can be compared directly.
        const auto raw = [&](const QString &family) {
            QFont font(family);
            font.setPixelSize(40);
            font.setWeight(QFont::Weight(weight));
            return QRawFont::fromFont(font);
        };
        const QRawFont original = raw(installed);
        const QRawFont derived = raw(copy);
        // A missing family would be replaced silently by another one. Checking both names first
        // makes sure the comparisons below are between the intended faces.
        QCOMPARE(original.familyName(), installed);
        QCOMPARE(derived.familyName(), copy);
        QCOMPARE(derived.styleName(), original.styleName());
        const bool symbolsOnly = copy == u"Brevicanto Symbols"_s;
        // The symbols copy has no letters, so its sample holds symbols only; the text faces are
        // also tried with letters, digits and accents.
        const QString sample = symbolsOnly ? u"\u2192\u2194\u25B6\u2713\u2122"_s : u"Ship 42 \u2192 \u00E9t\u00E9"_s;
        const QList<quint32> glyphs = original.glyphIndexesForString(sample);
        QCOMPARE(derived.glyphIndexesForString(sample), glyphs);
        QCOMPARE(derived.advancesForGlyphIndexes(glyphs), original.advancesForGlyphIndexes(glyphs));
        for (quint32 glyph : glyphs)
            QCOMPARE(derived.pathForGlyph(glyph).boundingRect(), original.pathForGlyph(glyph).boundingRect());
        // Letters are the text faces' only.
        QCOMPARE(derived.supportsCharacter(u'a'), !symbolsOnly);
        // The heart and the cup are in the emoji rows above. While a copy does not map them, font
        // fallback can go on to the colour font.
        QVERIFY(!derived.supportsCharacter(char32_t(0x2764)));
        QVERIFY(!derived.supportsCharacter(char32_t(0x2615)));
    }

    void eyebrowIsUpperCaseGreyTextAtTenPoints()
    {
        PLTextLabel lower(QStringLiteral("search results"));
        PLTextLabel upper(QStringLiteral("SEARCH RESULTS"));
        PLEyebrowStyle::apply(&lower);
        PLEyebrowStyle::apply(&upper);
        QCOMPARE(lower.colorToken(), PLColorToken::ink3Text);
        QCOMPARE(lower.resolvedColor(), PLColor::ink3Text());
        QCOMPARE(PLExactFont(lower.styledFont()).size(), 10.0);
        // The capitals exist only in drawing. The stored text stays as given, so code that reads
        // the label back gets the original spelling.
        QCOMPARE(lower.text(), QStringLiteral("search results"));
        // Drawn identically to text given in upper case.
        lower.resize(lower.sizeHint());
        upper.resize(upper.sizeHint());
        // Equal sizes come first because images of different sizes could never compare equal; they
        // also show that the size hint measures the capitals.
        QCOMPARE(lower.size(), upper.size());
        QCOMPARE(lower.grab().toImage(), upper.grab().toImage());

        // A plain QLabel gets the same font and colour.
        QLabel plain(QStringLiteral("tags"));
        PLEyebrowStyle::apply(&plain);
        QCOMPARE(plain.font().capitalization(), QFont::AllUppercase);
        QCOMPARE(plain.palette().color(QPalette::WindowText), PLColor::ink3Text());
    }

    void motionCurvesShareOneShape()
    {
        QCOMPARE(PLMotion::fast().durationMs, 120);
        QCOMPARE(PLMotion::base().durationMs, 180);
        // Points on the Bézier with control points (0.2, 0.8) and (0.2, 1.0).
        for (qreal t = 0.05; t < 1.0; t += 0.1) {
            // An easing curve maps x to y, not t to y, so both are computed from t and the curve
            // is asked at x. For t = 0.5, x is 0.275 and y is 0.3 + 0.375 + 0.125 = 0.8.
            const qreal x = bezier(0.2, 0.2, t);
            const qreal y = bezier(0.8, 1.0, t);
            QVERIFY2(qAbs(PLMotion::fast().curve.valueForProgress(x) - y) < 0.01, qPrintable(QString::number(t)));
            QCOMPARE(PLMotion::base().curve.valueForProgress(x), PLMotion::fast().curve.valueForProgress(x));
        }
    }

    void animationsCanBeSwitchedOff()
    {
        QWidget target;
        target.setMaximumHeight(10);
        // With animations off, the property takes its end value within the call and there is no
        // animation object to return, so callers must expect null.
        PLMotion::setAnimationsEnabled(false);
        QCOMPARE(PLMotion::animate(&target, "maximumHeight", 200, PLMotion::base()), nullptr);
        QCOMPARE(target.maximumHeight(), 200);
        QCOMPARE(PLMotion::effectiveDuration(PLMotion::fast()), 0);

        // The switch is shared by all callers, so it is turned on again here, which the second
        // half needs as well.
        PLMotion::setAnimationsEnabled(true);
        QPropertyAnimation *running = PLMotion::animate(&target, "maximumHeight", 40, PLMotion::fast());
        QVERIFY(running);
        QCOMPARE(running->duration(), 120);
        // The animation advances only while events are processed. This macro keeps the event loop
        // running until the height arrives or its timeout ends.
        QTRY_COMPARE(target.maximumHeight(), 40);
    }
};

BREVICANTO_TEST_MAIN(TestPLTextStyle)
#include "TestPLTextStyle.moc"
