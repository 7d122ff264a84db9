// Renders every part of the design system, light and dark, to PNG files:
//
//     design_gallery [output-dir]        (default: docs/design)
//
// Runs on any Qt platform; under QT_QPA_PLATFORM=offscreen no display is needed.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "design/AudioWaveformView.h"
#include "design/FlowLayout.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLFilledButton.h"
#include "design/PLFooterIconButton.h"
#include "design/PLMotion.h"
#include "design/PLPill.h"
#include "design/PLSecondaryButton.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextLabel.h"
#include "design/PLTextStyleModifier.h"

namespace {

// In PLTextStyle order: typePage() uses the enum value as the index. The array takes its length
// from the list, so a style added to the enum without a name here would be read past the end.
const char *const kStyleNames[] = {
    "heroDisplay", "pageTitle",   "sectionHeading",  "briefLead",     "bodyText",  "bodyTight", "eyebrow",
    "eyebrowMd",   "eyebrowSm",   "badge",           "sidebarItem",   "sidebarItemBold", "sidebarStatus",
    "topicChip",   "speakerLabel", "monoMeta",       "uiDefault",     "uiSmall",   "caption",
};

// A page: a window-coloured sheet with a title.
class Page : public QWidget
{
public:
    explicit Page(const QString &title)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 24, 28, 28);
        layout->setSpacing(14);
        layout->addWidget(new PLTextLabel(title, PLTextStyle::pageTitle));
        // The fixed width is what save() works the height out from. Less the margins it leaves 760
        // - 56 = 704 px, enough for four symbol cells with their gaps: 4 x 172 + 3 x 4 = 700.
        setFixedWidth(760);
    }
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    QVBoxLayout *column() { return static_cast<QVBoxLayout *>(layout()); }

    // Adds a caption and an empty widget below it, and returns that widget. It has no layout yet;
    // the caller installs one on it, and the page grows with what goes in.
    QWidget *section(const QString &caption)
    {
        auto *label = new PLTextLabel(caption);
        PLEyebrowStyle::apply(label);
        // Sets the section off from the one before by 6 px more than the page's own spacing.
        column()->addSpacing(6);
        column()->addWidget(label);
        auto *body = new QWidget;
        column()->addWidget(body);
        return body;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Filled by hand so the background is the token's colour in the current scheme, not the
        // platform palette's.
        QPainter(this).fillRect(rect(), PLColor::bgWindow());
    }
};

// One colour token: a filled chip, the token's asset name and the value it has in the current
// scheme. Colours are fetched while painting, so the scheme has to be set before the page is
// grabbed.
class Swatch : public QWidget
{
public:
    explicit Swatch(PLColorToken token)
        : m_token(token)
    {
        setFixedSize(168, 58);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the half-pixel offset the 1 px outline covers whole pixels, from 0 to 41, and stays
        // crisp on its straight sides.
        const QRectF chip(0.5, 0.5, 40, 40);
        p.setBrush(PLColor::get(m_token));
        p.setPen(QPen(PLColor::line2(), 1));
        p.drawPath(PLShape::continuousRoundedRect(chip, 8));
        p.setPen(PLColor::ink1());
        p.setFont(PLTextStyleModifier(PLTextStyle::sidebarItem).font());
        // Given a point, drawText() takes y as the baseline, so 16 and 33 are the baselines of the
        // two lines, not their tops.
        p.drawText(QPointF(50, 16), PLColor::assetName(m_token));
        p.setPen(PLColor::ink3Text());
        p.setFont(PLTextStyleModifier(PLTextStyle::caption).font());
        // QColor::name() writes #RRGGBB and leaves the alpha out, so a translucent token shows
        // only its base colour here.
        p.drawText(QPointF(50, 33), PLColor::get(m_token).name().toUpper());
    }

private:
    PLColorToken m_token;
};

// One symbol painted in two tints, with its name beside it. Drawing it twice shows that the shape
// takes the colour it is given.
class SymbolCell : public QWidget
{
public:
    explicit SymbolCell(const QString &symbol)
        : m_symbol(symbol)
    {
        setFixedSize(172, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        PLSymbol::paint(&p, QRectF(0, 3, 24, 24), m_symbol, 13, PLColor::ink1());
        PLSymbol::paint(&p, QRectF(24, 3, 24, 24), m_symbol, 13, PLColor::accent());
        p.setPen(PLColor::ink3Text());
        p.setFont(PLTextStyleModifier(PLTextStyle::caption).font());
        // The two 24 px boxes end at 48, so the name starts after a gap of 6 px and has the rest
        // of the cell's width.
        p.drawText(QRectF(54, 0, width() - 54, height()), Qt::AlignVCenter | Qt::AlignLeft, m_symbol);
    }

private:
    QString m_symbol;
};

// Lines the widgets up from the left. The layout makes them children of the returned box, and the
// stretch at the end takes the spare width, so they are not pulled apart.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 10)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch();
    return box;
}

// Puts a small caption under `content` and takes it over as a child. Left alignment on both keeps
// a narrow button at its own width instead of stretching it to that of a longer caption.
QWidget *captioned(QWidget *content, const QString &caption)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(content, 0, Qt::AlignLeft);
    layout->addWidget(new PLTextLabel(caption, PLTextStyle::caption, PLColorToken::ink3Text), 0, Qt::AlignLeft);
    return box;
}

Page *colorsPage()
{
    auto *page = new Page(QStringLiteral("Colour tokens"));
    auto *grid = new QGridLayout(page->section(QStringLiteral("All tokens")));
    grid->setContentsMargins(0, 0, 0, 0);
    // Takes the token values to run from 0 to kPLColorTokenCount - 1 without gaps. Rows hold four:
    // token 6 goes to row 1, column 2.
    for (int i = 0; i < kPLColorTokenCount; ++i)
        grid->addWidget(new Swatch(static_cast<PLColorToken>(i)), i / 4, i % 4);
    QWidget *palette = page->section(QStringLiteral("Speaker palette, colour index -1 ... 12"));
    auto *dots = new QHBoxLayout(palette);
    dots->setContentsMargins(0, 0, 0, 0);
    // The pill shows the index asked for and the caption the palette slot it maps to, counted from
    // 1, so indexes that share a slot can be spotted.
    for (int index = -1; index <= 12; ++index)
        dots->addWidget(captioned(new PLPill(QString::number(index), PLColor::speakerToken(index)),
                                  QStringLiteral("spk%1").arg(PLColor::paletteIndex(index) + 1)));
    dots->addStretch();
    return page;
}

Page *typePage()
{
    auto *page = new Page(QStringLiteral("Text styles"));
    auto *grid = new QGridLayout(page->section(QStringLiteral("The nineteen styles")));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    // The sample column takes the spare width; the names stay as narrow as their captions allow.
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < kPLTextStyleCount; ++i) {
        const auto style = static_cast<PLTextStyle>(i);
        const PLTextStyleMetrics m = PLTextStyleMetrics::of(style);
        const QFont font = PLTextStyleModifier(style).font();
        // QFontInfo reports the family Qt really matched, not the one requested, so a font that is
        // not installed shows up in the picture. The heroDisplay caption reads, after the family,
        // "32/36.8 w600 -0.384": size, line height, weight and tracking.
        const QString spec = QStringLiteral("%1 %2/%3 w%4 %5")
                                 .arg(QFontInfo(font).family())
                                 .arg(m.size)
                                 .arg(m.lineHeight)
                                 .arg(static_cast<int>(m.weight))
                                 .arg(m.tracking);
        // The name is set in one style throughout so that it stays readable; only the sample uses
        // the style of its row.
        auto *name = new PLTextLabel(QString::fromLatin1(kStyleNames[i]), PLTextStyle::sidebarItemBold);
        auto *sample = new PLTextLabel(QStringLiteral("Quarterly planning, Q3"), style);
        grid->addWidget(captioned(name, spec), i, 0, Qt::AlignVCenter);
        grid->addWidget(sample, i, 1, Qt::AlignVCenter);
    }

    QWidget *wrapped = page->section(QStringLiteral("Line height across wrapped lines (bodyText, briefLead)"));
    auto *wrapLayout = new QHBoxLayout(wrapped);
    wrapLayout->setContentsMargins(0, 0, 0, 0);
    wrapLayout->setSpacing(24);
    const QString prose = QStringLiteral(
        "The team agreed to ship the import flow first. Maya will draft the migration notes; "
        "Jonas checks the calendar sync before Friday.");
    // The same prose side by side at equal widths, so the line heights of 25.6 and 24 can be
    // compared. Top alignment starts both at the same height even when they wrap to different
    // numbers of lines.
    for (PLTextStyle style : {PLTextStyle::bodyText, PLTextStyle::briefLead}) {
        auto *text = new PLTextLabel(prose, style, PLColorToken::ink2);
        text->setWordWrap(true);
        wrapLayout->addWidget(text, 1, Qt::AlignTop);
    }

    QWidget *eyebrow = page->section(QStringLiteral("Eyebrow"));
    auto *eyebrowLayout = new QHBoxLayout(eyebrow);
    eyebrowLayout->setContentsMargins(0, 0, 0, 0);
    // Created in the default style, so what sets it apart in the picture comes from
    // PLEyebrowStyle::apply() alone.
    auto *caption = new PLTextLabel(QStringLiteral("search results (given in lower case)"));
    PLEyebrowStyle::apply(caption);
    eyebrowLayout->addWidget(caption);
    eyebrowLayout->addStretch();
    return page;
}

// Takes a function instead of a button because a widget can sit in only one place: each of the
// three states needs a button of its own. The states are set directly, with no mouse events
// involved.
QList<QWidget *> buttonStates(const std::function<PLButton *()> &make)
{
    QList<QWidget *> cells;
    PLButton *rest = make();
    PLButton *pressed = make();
    pressed->setDown(true);
    PLButton *disabled = make();
    disabled->setEnabled(false);
    cells << captioned(rest, QStringLiteral("resting")) << captioned(pressed, QStringLiteral("pressed"))
          << captioned(disabled, QStringLiteral("disabled"));
    return cells;
}

// Draws the stop button's glyph, in the form setLeadingGlyph() accepts. Without a pen the shape
// fills just `r`; an outline would make it larger by half the stroke on each side.
void paintStopMark(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(PLShape::continuousRoundedRect(r, 1));
}

// Shows the controls in fixed states, built from constant data, so that a picture changes only
// when the look of a control or its fonts do.
Page *controlsPage()
{
    auto *page = new Page(QStringLiteral("Pills, buttons, level bars"));

    auto *pills = new QVBoxLayout(page->section(QStringLiteral("PLPill")));
    pills->setContentsMargins(0, 0, 0, 0);
    pills->addWidget(row({new PLPill(QStringLiteral("Beta"), PLColorToken::warn),
                          new PLPill(QStringLiteral("recommended"), PLColorToken::ok),
                          new PLPill(QStringLiteral("live"), PLColorToken::rec),
                          new PLPill(QStringLiteral("Local"), PLColorToken::accent),
                          new PLPill(QStringLiteral("info"), PLColorToken::info),
                          new PLPill(QStringLiteral("default"), PLColorToken::ink3)}));

    auto *buttons = new QVBoxLayout(page->section(QStringLiteral("Secondary, record and stop")));
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    buttons->addWidget(row(buttonStates([] { return new PLSecondaryButton(QStringLiteral("Don't record")); }), 16));
    buttons->addWidget(row(buttonStates([] {
                               return new PLFilledButton(PLFilledButton::Record, QStringLiteral("Record this meeting"));
                           }),
                           16));
    buttons->addWidget(row(buttonStates([] {
                               auto *stop = new PLFilledButton(PLFilledButton::Stop, QStringLiteral("End & process"));
                               stop->setLeadingGlyph({8, 8}, 7, paintStopMark);
                               return stop;
                           }),
                           16));

    auto *icons = new QVBoxLayout(page->section(QStringLiteral("Footer icon buttons (22, 26, 28)")));
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(10);
    const struct {
        const char *symbol;
        qreal pointSize;
        qreal side;
    } kinds[] = {{"magnifyingglass", 11, 22}, {"gobackward.10", 13, 26}, {"sidebar.right", 12, 28}};
    for (const auto &kind : kinds) {
        QList<QWidget *> cells;
        // The state numbers index names[] below: 1 is pressed, 2 active, 3 both and 4 disabled. A
        // new state needs a name there and a place in these three conditions.
        for (int state = 0; state < 5; ++state) {
            auto *button = new PLFooterIconButton(QString::fromLatin1(kind.symbol), kind.pointSize, kind.side);
            button->setActive(state == 2 || state == 3);
            button->setDown(state == 1 || state == 3);
            button->setEnabled(state != 4);
            static const char *const names[] = {"resting", "pressed", "active", "active+pressed", "disabled"};
            cells << captioned(button, QString::fromLatin1(names[state]));
        }
        icons->addWidget(row(cells, 18));
    }

    auto *meters = new QVBoxLayout(page->section(QStringLiteral("Audio level bars (2 / 2 / 2 / 22, info over spk4)")));
    meters->setContentsMargins(0, 0, 0, 0);
    QList<float> mic;
    QList<float> system;
    // Two smooth waves of different speed stand in for sound: the mic swings between 0 and 1, the
    // system between 0 and 0.7. At i = 0 they are 0.5 and 0.7. Computed values, unlike random
    // ones, give the same bars on each run.
    for (int i = 0; i < 24; ++i) {
        mic.append(static_cast<float>(0.5 + 0.5 * std::sin(i * 0.55)));
        system.append(static_cast<float>(0.35 + 0.35 * std::cos(i * 0.4)));
    }
    QList<QWidget *> meterCells;
    // Besides the ordinary case these cover both ends of the range and two lists of unequal
    // length.
    const struct {
        QList<float> mic;
        QList<float> system;
        const char *caption;
    } patterns[] = {{mic, system, "speech on both"},
                    {QList<float>(24, 0.0f), QList<float>(24, 0.0f), "silence"},
                    {QList<float>(24, 1.0f), QList<float>(24, 1.0f), "full"},
                    {mic.mid(0, 12), system, "12 mic, 24 system bands"}};
    for (const auto &pattern : patterns) {
        auto *meter = new AudioWaveformView({2, 2, 2, 22}, PLColorToken::info, PLColorToken::spk4);
        meter->setLevels(pattern.mic, pattern.system);
        meterCells << captioned(meter, QString::fromLatin1(pattern.caption));
    }
    meters->addWidget(row(meterCells, 28));

    QWidget *flowBox = page->section(QStringLiteral("Flow layout, spacing 4, 260 wide"));
    auto *flowHost = new QWidget;
    // Much narrower than the page's content, so the flow has to break the tags into several lines.
    flowHost->setFixedWidth(260);
    auto *flow = new FlowLayout(4, flowHost);
    const char *const tags[] = {"planning", "q3", "hiring", "customers", "roadmap", "design review",
                                "infra", "retro", "budget", "onboarding"};
    // The bound must match the number of tags; the index also picks each pill's speaker colour.
    for (int i = 0; i < 10; ++i)
        flow->addWidget(new PLPill(QString::fromLatin1(tags[i]), PLColor::speakerToken(i)));
    auto *flowLayout = new QHBoxLayout(flowBox);
    flowLayout->setContentsMargins(0, 0, 0, 0);
    flowLayout->addWidget(flowHost);
    flowLayout->addStretch();
    return page;
}

Page *symbolsPage()
{
    auto *page = new Page(QStringLiteral("Symbols (ink1 and accent tints, 13 pt)"));
    auto *grid = new QGridLayout(page->section(QStringLiteral("Registry")));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // The page lists whatever the registry reports, so a new symbol appears without a change here.
    // With four to a row, symbol 9 goes to row 2, column 1.
    const QStringList symbols = PLSymbol::knownSymbols();
    for (int i = 0; i < symbols.size(); ++i)
        grid->addWidget(new SymbolCell(symbols[i]), i / 4, i % 4);
    return page;
}

// Lays the page out, writes it as a PNG and deletes it, so the caller must not use `page`
// afterwards. Returns false when the image could not be written.
bool save(Page *page, const QDir &dir, const QString &name)
{
    // Set before show(), this lets the page go through the usual polishing and layout without a
    // window appearing.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    // Pages wrap text: their height follows their fixed width.
    page->layout()->activate();
    // The layout answers -1 when nothing in it has a height that depends on the width; the plain
    // size hint is used then.
    const int height = page->layout()->totalHeightForWidth(page->width());
    page->setFixedHeight(height > 0 ? height : page->layout()->totalSizeHint().height());
    // Delivers the pending resize and layout events, so that the children have their final places
    // before the grab.
    QCoreApplication::processEvents();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = page->grab().save(path);
    qInfo().noquote() << (ok ? "wrote" : "FAILED to write") << path;
    delete page;
    return ok;
}

} // namespace

// Draws all pages in one scheme, then in the other. The exit code is 1 if the directory could not
// be made or a picture failed, which lets a script notice.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PLSymbol::installIconTheme();
    // Turned off before any page is built, so the pictures do not depend on the moment of the
    // grab.
    PLMotion::setAnimationsEnabled(false);

    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/design"));
    // mkpath() also creates missing parent directories and succeeds when the directory exists
    // already.
    if (!QDir().mkpath(dir.path())) {
        qCritical() << "cannot create" << dir.path();
        return 1;
    }

    bool ok = true;
    for (const auto scheme : {PLAppearance::Scheme::Light, PLAppearance::Scheme::Dark}) {
        // Comes before the pages are built; each is saved and deleted within the same round, so
        // none lives through a scheme change.
        PLAppearance::instance().setOverride(scheme);
        const QString suffix = scheme == PLAppearance::Scheme::Dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        // `&=` still calls save() after a failure, so one bad picture does not keep the others
        // from being written.
        ok &= save(colorsPage(), dir, QStringLiteral("colors") + suffix);
        ok &= save(typePage(), dir, QStringLiteral("type") + suffix);
        ok &= save(controlsPage(), dir, QStringLiteral("controls") + suffix);
        ok &= save(symbolsPage(), dir, QStringLiteral("symbols") + suffix);
    }
    return ok ? 0 : 1;
}
