/*
 * Measures how strongly status text, shortcut hints and status marks stand out from what is behind
 * them, by grabbing real widgets in the light and the dark scheme. A data row names a surface; the
 * test sets the scheme, builds the widget under m_top and gets back the area to measure. place()
 * shows the window and maps that area, or returns an empty one when the part is missing, which
 * fails the test. read() then finds background and strongest colour in the grabbed pixels. The
 * widgets refer to fixtures held in the fields, so m_top is torn down before them.
 */
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "app/SaveFailedBanner.h"
#include "design/MenuFont.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLPill.h"
#include "design/PLShortcutButton.h"
#include "design/PLTextLabel.h"
#include "design/SettingsWidgets.h"
#include "detail/InsightsBanner.h"
#include "detail/MeetingMoreMenu.h"
#include "detail/PipelineStepChip.h"
#include "detail/ProcessingPipelineStrip.h"
#include "detail/RecordingFooterBar.h"
#include "detail/RecordingPulseDot.h"
#include "detail/TranscriptFindBar.h"
#include "detail/TranscriptPaneHeader.h"
#include "menubar/MenuRow.h"
#include "menubar/PopoverEnvironment.h"
#include "menubar/RecordingSources.h"
#include "menubar/RecordingView.h"
#include "menubar/SourceTile.h"
#include "menubar/StartRecordingButton.h"
#include "onboarding/OnbOllamaStatusStrip.h"
#include "onboarding/OnbOnDeviceModelCard.h"
#include "onboarding/OnbPermissionRow.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnbTestedModelRow.h"
#include "settings/CalendarTab.h"
#include "settings/EngineOptionCard.h"
#include "settings/ModelDownloadRow.h"
#include "settings/ModelListBlock.h"
#include "settings/OllamaServerSection.h"
#include "settings/SavedPill.h"
#include "settings/StatusDot.h"
#include "settings/SettingsFixture.h"
#include "sidebar/RecordingNowRow.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarMeetingDelegate.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarMeetingRow.h"
#include "sidebar/SidebarNavRow.h"
#include "sidebar/SidebarStatusGlyph.h"
#include "sidebar/SidebarToolbar.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelDownloadStatus.h"
#include "support/ContrastRatio.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A window's or panel's own fill, as its screen paints it under the widget.
class TextSurface : public QWidget
{
public:
    // The layout installs itself on this widget, and add() relies on layout() being there. Adding
    // a widget reparents it to the surface, so deleting the surface deletes what it shows.
    explicit TextSurface(PLColorToken fill) : m_fill(fill) { new QVBoxLayout(this); }
    void add(QWidget *widget) { layout()->addWidget(widget); }

protected:
    // The colour is looked up at paint time, so it follows the scheme in force then. The painter
    // is a temporary that ends with the statement, so painting on this widget is finished before
    // the handler returns.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), PLColor::get(m_fill)); }

private:
    // The token and not a resolved colour, since one token gives different colours in the two
    // schemes.
    PLColorToken m_fill;
};

// How far `drawn` stands out from what most of `around` shows (the surface
// it is drawn on): the contrast that at least `pixels` of its pixels make,
// and the colour of the last of them. One pixel for text, whose stems reach
// their colour; a few for a mark, which is its strokes, not the one pixel
// where two thin strokes cross.
struct Reading {
    QColor strongest;
    QColor background;
    // 1 means no contrast at all. It stays so when nothing in the area differs from the
    // background, and then fails both the 4.5 and the 3 limit.
    double ratio = 1;

    // Used for the log and for failure messages. Both names go in through one arg() call, which
    // leaves %3 for the ratio; a ratio of 4.5 prints as "4.50:1".
    QString shown() const
    {
        return QStringLiteral("%1 on %2: %3:1").arg(strongest.name(), background.name()).arg(ratio, 0, 'f', 2);
    }
};

// Rank of the pixel that decides a mark's contrast: the third strongest, so one or two darker
// pixels at a crossing cannot carry a faint mark over the limit.
constexpr int kStrokePixels = 3;

// Ranks the pixels of `drawn` by their contrast with the commonest colour of `around` and takes
// the one at place `pixels`. With contrasts 7.1, 5.0, 4.8 and 1.0, one pixel gives 7.1 and three
// give 4.8. Both rectangles are in the image's own pixels, and `around` must show more of the
// surface than of the thing drawn, or the roles of the two colours swap.
Reading read(const QImage &image, const QRect &drawn, const QRect &around, int pixels = 1)
{
    Reading reading;
    reading.background = ContrastRatio::commonest(image, around);
    // Starts as the background, so a blank area reports the same colour twice at 1:1 and not an
    // invalid colour.
    reading.strongest = reading.background;
    QList<std::pair<double, QColor>> seen;
    // QRect's bottom() and right() are the last row and column inside it, hence <=: a top of 10
    // and a height of 20 run from 10 to 29.
    for (int y = drawn.top(); y <= drawn.bottom(); ++y)
        for (int x = drawn.left(); x <= drawn.right(); ++x)
            seen.append({ContrastRatio::between(image.pixelColor(x, y), reading.background), image.pixelColor(x, y)});
    // Strongest first. The comparison names the ratio because QColor has no ordering, so the
    // pair's own operator could not be used.
    std::sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // An area with fewer pixels than asked for, or whose deciding pixel equals the background,
    // keeps the defaults. The size test comes first because at() needs a valid index.
    if (seen.size() >= pixels && seen.at(pixels - 1).first > 1)
        std::tie(reading.ratio, reading.strongest) = seen.at(pixels - 1);
    // Logged for passing rows as well, so the margin above the limit can be seen in the test's
    // output.
    qInfo("%s", qPrintable(reading.shown()));
    return reading;
}

// How far apart two hues are on the colour wheel, in degrees.
int hueDistance(const QColor &a, const QColor &b)
{
    // The wheel closes at 360, so the shorter way round counts: hues 350 and 10 are 340 apart by
    // subtraction, and 360 - 340 = 20 is the result. Reds lie on both sides of that seam.
    const int apart = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(apart, 360 - apart);
}

// The control inside `widget` a screen reader reads as `name`.
QWidget *named(QWidget *widget, const QString &name)
{
    // The match is exact and the first one wins. With no match the null result goes on to place(),
    // which turns it into an empty area, so a renamed control fails the test as not shown.
    for (QWidget *child : widget->findChildren<QWidget *>())
        if (child->accessibleName() == name)
            return child;
    return nullptr;
}

// Puts a widget in its hovered look without moving the real pointer. sendEvent() delivers at once,
// so the widget has handled the event when this returns. Callers use it after place(), on a window
// that is already shown.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)), widget->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(widget, &enter);
}

} // namespace

// Text in a status colour (the recording red, green, amber, the blue of a
// running step) reads 4.5:1 against what is drawn behind it, on every kind of
// surface it shows on and in both schemes, and keeps its hue. The light
// scheme's rec, ok, warn and info themselves read only 2.2-3.9:1 there; dots,
// marks and tints keep them, text takes their deeper Text shades. The marks
// themselves (a warning triangle, a done check, a status dot) stand out 3:1
// from what is behind them.
class TestStatusTextContrast : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Built on m_home's settings and defaults, so it has to be destroyed before m_home. The fields
    // are declared with what is used ahead of its users, which makes implicit destruction run in a
    // fitting order too.
    std::unique_ptr<RecordableState> m_state;
    // Filled by the cases that need settings of their own; otherwise null.
    std::unique_ptr<SettingsFixture> m_settings;
    // Filled by the model download marks, whose row is built on a reference to it.
    std::unique_ptr<ModelDownloadManager> m_downloads;
    // Filled by the sidebar marks. It is built from m_state and passed by reference to the section
    // or list, so it stands between the two in lifetime.
    std::unique_ptr<SidebarMeetingContext> m_sidebar;
    // Holds an object a widget refers to but does not own, typed as plain QObject because nothing
    // here calls it again. QObject's virtual destructor makes deleting through this type correct.
    std::unique_ptr<QObject> m_keep;
    // The top-level window under test and owner of the widgets in it. labelReading() and place()
    // work on it, so it has to be set before either is called.
    std::unique_ptr<QWidget> m_top;

    // `widget` alone on a surface filled with `fill`.
    TextSurface *alone(QWidget *widget, PLColorToken fill)
    {
        // The surface takes over `widget`, and reset() deletes a window left from before. The
        // returned pointer is for use only and must not be deleted.
        auto *surface = new TextSurface(fill);
        surface->add(widget);
        m_top.reset(surface);
        return surface;
    }

    // Builds the surface with its status text shown (m_top); the text's area in it.
    QRect show(const QString &surface)
    {
        // The names are those of the data rows. Some branches match a prefix and pick a variant by
        // suffix, so a new name that begins like an old one would land in that branch.
        if (surface == u"settings saved pill") {
            auto *pill = new SavedPill;
            alone(pill, PLColorToken::bgWindow);
            return place(pill);
        }
        if (surface.startsWith(u"settings engine badge")) {
            // The RECOMMENDED pill on an engine card, hovered: its darkest card.
            auto *card = new EngineOptionCard({QStringLiteral("Ollama"), QStringLiteral("Local server"),
                                               QStringLiteral("RECOMMENDED"), PLColorToken::ok});
            alone(card, PLColorToken::bgWindow);
            // The area is taken before the hover, which therefore must change the card's colours
            // and not the badge's position. The same order is used for the menu row and the
            // sidebar row.
            const QRect area = place(card->badge());
            if (surface.endsWith(u"hovered"))
                hover(card);
            return area;
        }
        if (surface == u"settings unencrypted warning") {
            m_settings = std::make_unique<SettingsFixture>(QStringLiteral("brevicanto-test-status-text"));
            // Set before the section is built, to a plain http URL on a host other than this
            // machine, so the section has the setting from the start.
            m_settings->settings.setOllamaBaseURL(QStringLiteral("http://192.168.1.20:11434"));
            auto state = m_settings->makeState();
            auto *section = new OllamaServerSection(*state);
            // The section was built on a reference to the state. Moving the unique_ptr leaves the
            // object at its address, so the reference stays valid, and m_keep holds the object
            // past the end of this function.
            m_keep = std::move(state);
            alone(section, PLColorToken::bgWindow);
            return place(section->findChild<QWidget *>(QStringLiteral("unencryptedWarning")));
        }
        if (surface == u"about beta pill") {
            auto *pill = new PLPill(QStringLiteral("Beta"), PLColorToken::warn);
            alone(pill, PLColorToken::bgWindow);
            return place(pill);
        }
        if (surface == u"transcript live") {
            auto *header = new TranscriptPaneHeader;
            header->setLive(true);
            alone(header, PLColorToken::bgWindow);
            // The label is searched for under m_top, so this works only after alone() has set it.
            // The arguments of such lookups must equal the shown text exactly.
            return place(labelReading(QStringLiteral("live")));
        }
        if (surface.startsWith(u"onboarding tag")) {
            const bool ok = surface.endsWith(u"ok");
            auto *tag = new OnbTag(ok ? QStringLiteral("Installed") : QStringLiteral("Not found"),
                                   ok ? OnbTag::Tone::ok : OnbTag::Tone::warn);
            alone(tag, PLColorToken::bgElevated);
            return place(tag);
        }
        if (surface == u"onboarding granted") {
            auto *row = new OnbPermissionRow({QStringLiteral("mic"), QStringLiteral("Microphone"), QStringLiteral("Required"),
                                              OnbTag::Tone::strong, QStringLiteral("Records your voice."), {}, {}, true},
                                             [] {}, [] {});
            row->setStatus(OnboardingState::PermissionStatus::granted);
            alone(row, PLColorToken::bgWindow);
            return place(labelReading(QStringLiteral("Granted")));
        }
        if (surface == u"onboarding installed model") {
            auto *row = new OnbTestedModelRow(OnbTestedModelRow::testedModels().constFirst(), {});
            row->setState(false, true);
            alone(row, PLColorToken::bgElevated);
            return place(labelReading(QStringLiteral("Installed")));
        }
        if (surface == u"onboarding Ollama detected" || surface == u"onboarding Ollama checking") {
            auto *strip = new OnbOllamaStatusStrip([] {});
            strip->setKind(surface.endsWith(u"detected") ? OnbOllamaStatusStrip::Kind::detected
                                                         : OnbOllamaStatusStrip::Kind::checking);
            alone(strip, PLColorToken::bgWindow);
            // Looks the label up by the strip's own current text, so this case does not depend on
            // the wording of either kind.
            return place(labelReading(strip->text()));
        }
        if (surface == u"processing running step") {
            // The running chip's info tint over the strip's own.
            Meeting meeting;
            meeting.transcriptionStatus = TranscriptionStatus::transcribing;
            auto *strip = new ProcessingPipelineStrip;
            strip->setMeeting(meeting);
            alone(strip, PLColorToken::bgWindow);
            PipelineStepChip *chip = strip->chips().constFirst();
            // The chip's whole box is narrowed below, because read() takes the strongest pixel it
            // finds and the spinner's could stand in for the text's.
            const QRect area = place(chip);
            // Right of the spinner.
            return area.adjusted(int(PipelineStepChip::kPaddingH + PipelineStepChip::kIndicatorBox
                                     + PipelineStepChip::kSpacing / 2), 0, 0, 0);
        }

        const QString error = QStringLiteral("The download failed: the server answered 503.");
        if (surface == u"settings error") {
            // The models' fetch failed, on the settings window's page.
            auto *page = new TextSurface(PLColorToken::bgWindow);
            auto *block = new ModelListBlock(QStringLiteral("Detect installed models"), QStringLiteral("Ollama"));
            // Empty lists together with a message, so that the block has an error to show in
            // errorLabel().
            block->showModels({}, {}, false, QStringLiteral("Ollama did not answer at http://127.0.0.1:11434."));
            page->add(block);
            m_top.reset(page);
            return place(block->errorLabel());
        }
        if (surface.startsWith(u"menu danger row")) {
            auto *panel = new TextSurface(PLColorToken::bgElevated);
            auto *row = new MenuRow(QStringLiteral("trash"), QStringLiteral("Delete recording"), {}, true);
            panel->add(row);
            m_top.reset(panel);
            const QRect area = place(row->findChild<QLabel *>());
            if (surface.endsWith(u"highlighted"))
                hover(row);
            return area;
        }
        if (surface == u"tray recording header") {
            m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
            // Fixed answers in place of the real surroundings: the current time, a default source
            // status, and no value for whatever URL is asked about.
            PopoverEnvironment environment{[] { return QDateTime::currentDateTime(); },
                                           [] { return RecordingSources::Status{}; },
                                           [](const QUrl &) { return std::optional<qint64>(); }};
            auto *panel = new TextSurface(PLColorToken::bgElevated);
            auto *view = new RecordingView(*m_state, environment);
            panel->add(view);
            m_top.reset(panel);
            return place(labelReading(QStringLiteral("RECORDING")));
        }
        if (surface.startsWith(u"sidebar recording row")) {
            auto *sidebar = new TextSurface(PLColorToken::bgSidebar);
            auto *row = new RecordingNowRow;
            sidebar->add(row);
            m_top.reset(sidebar);
            const QRect area = place(row);
            if (surface.endsWith(u"hovered"))
                hover(row);
            // Right of the dot and its halo.
            const int textLeft = int(SidebarNavRow::kPaddingH + SidebarNavRow::kBox + 2 * SidebarNavRow::kSpacing
                                     + SidebarNavRow::kIconFrame);
            return area.adjusted(textLeft, 0, 0, 0);
        }
        if (surface == u"onboarding model card error") {
            const ModelDownloadStatus failed = ModelDownloadStatus::error(error);
            auto *window = new TextSurface(PLColorToken::bgWindow);
            auto *card = new OnbOnDeviceModelCard([] {}, [] {});
            card->follow(OnbOnDeviceModelCard::look(true, false, failed), false, failed);
            window->add(card);
            m_top.reset(window);
            return place(labelReading(error));
        }
        if (surface == u"onboarding Ollama not detected") {
            auto *strip = new OnbOllamaStatusStrip([] {});
            strip->setKind(OnbOllamaStatusStrip::Kind::missing);
            alone(strip, PLColorToken::bgWindow);
            return place(labelReading(QStringLiteral("Ollama not detected")));
        }
        // The REC badge of the recording footer, on its own red tint.
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
        auto *bar = new RecordingFooterBar(*m_state);
        // The bar is the window itself and not inside a TextSurface, so place() leaves this size
        // alone.
        bar->resize(1100, 48);
        m_top.reset(bar);
        PLTextLabel *rec = nullptr;
        // Searches PLTextLabel, where labelReading() goes through QLabel. If no label reads "REC",
        // the pointer stays null and place() returns an empty area.
        for (PLTextLabel *label : bar->findChildren<PLTextLabel *>())
            if (label->text() == u"REC")
                rec = label;
        return place(rec);
    }

    // Builds the surface with its status mark shown (m_top); the mark's area in it.
    QRect showMark(const QString &surface)
    {
        if (surface == u"search clear button") {
            // Shown once the field holds text, on the field's own fill.
            auto *toolbar = new SidebarToolbar;
            toolbar->field()->setText(QStringLiteral("roadmap"));
            alone(toolbar, PLColorToken::bgSidebar);
            return place(named(toolbar, u"Clear search"_s));
        }
        if (surface == u"transcript find clear button") {
            auto *bar = new TranscriptFindBar;
            bar->setQuery(QStringLiteral("roadmap"));
            alone(bar, PLColorToken::bgWindow);
            return place(named(bar, u"Clear search"_s));
        }
        if (surface.startsWith(u"model download")) {
            // A settings row with its control: cancel while downloading, re-download once present.
            m_downloads = std::make_unique<ModelDownloadManager>();
            const bool downloading = surface.endsWith(u"cancel");
            // The status is set before the row is built on the manager, and it decides which of
            // the two controls is looked up by name below.
            m_downloads->setStatus(DownloadableModel::parakeet, downloading ? ModelDownloadStatus::downloading(0.42)
                                                                            : ModelDownloadStatus::downloaded());
            auto *row = new ModelDownloadRow(DownloadableModel::parakeet, *m_downloads);
            row->resize(520, row->sizeHint().height());
            alone(row, PLColorToken::bgWindow);
            return place(named(row, downloading ? u"Cancel download"_s : u"Re-download"_s));
        }
        if (surface == u"new folder") {
            // The context is built with braces first and then handed to make_unique, since bare {}
            // arguments cannot be forwarded through a function template.
            m_sidebar = std::make_unique<SidebarMeetingContext>(SidebarMeetingContext{*m_state, {}, {}});
            auto *section = new SidebarFoldersSection(*m_sidebar);
            alone(section, PLColorToken::bgSidebar);
            return place(named(section, u"New folder"_s));
        }
        if (surface == u"meeting more actions") {
            auto *more = new MeetingMoreMenu(*m_state, {}, {});
            alone(more, PLColorToken::bgWindow);
            return place(more);
        }
        if (surface == u"no calendar dot") {
            m_settings = std::make_unique<SettingsFixture>(QStringLiteral("brevicanto-test-status-text"));
            auto *tab = new CalendarTab(m_settings->settings, nullptr);
            alone(tab, PLColorToken::bgWindow);
            return place(tab->findChild<StatusDot *>());
        }
        if (surface == u"save failed banner") {
            auto *banner = new SaveFailedBanner;
            banner->resize(700, banner->sizeHint().height());
            m_top.reset(banner);
            // The triangle is taken to be the first label that carries a pixmap; text labels have
            // a null one. If none does, the empty area makes the test fail.
            for (QLabel *label : banner->findChildren<QLabel *>())
                if (!label->pixmap().isNull())
                    return place(label);
            return {};
        }
        if (surface == u"insights banner") {
            Meeting meeting;
            meeting.insightsStatus = InsightsStatus::skipped;
            auto *banner = new InsightsBanner(meeting, {});
            alone(banner, PLColorToken::bgWindow);
            return place(banner->findChild<MenuSymbol *>());
        }
        if (surface == u"REC badge dot") {
            // The recording dot's core, on the REC badge's red tint.
            m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
            auto *bar = new RecordingFooterBar(*m_state);
            bar->resize(1100, 48);
            m_top.reset(bar);
            auto *dot = bar->findChild<RecordingPulseDot *>();
            const QRect box = place(dot);
            const int core = int(RecordingPulseDot::kCore);
            // Cuts the core out of the dot's box, one pixel in on each side, to leave out its
            // blended edge and the halo. Were the core 8 wide, this would be a 6 by 6 square
            // starting 3 left of and 3 above the centre.
            return QRect(box.center() - QPoint(core / 2 - 1, core / 2 - 1), QSize(core - 2, core - 2));
        }
        if (surface.startsWith(u"tray source dot")) {
            auto *tile = new SourceTile(QStringLiteral("mic.fill"), QStringLiteral("MICROPHONE"), QStringLiteral("stable"),
                                        surface.endsWith(u"ok"));
            alone(tile, PLColorToken::bgElevated);
            // The dot is recognised by its exact size. The comparison runs before the window is
            // shown, so it relies on the child having that size without a layout pass.
            for (QWidget *child : tile->findChildren<QWidget *>())
                if (child->size() == QSize(SourceTile::kDot, SourceTile::kDot))
                    return place(child);
            return {};
        }
        // A finished meeting, selected, in a sidebar list: its status glyph.
        Meeting meeting;
        meeting.title = QStringLiteral("Weekly sync");
        meeting.startedAt = QDateTime::currentDateTime().addSecs(-3600);
        meeting.endedAt = meeting.startedAt.addSecs(1800);
        // The last case takes every name not matched above and treats it as done unless it ends in
        // "failed", so new marks need a branch of their own before it.
        meeting.transcriptionStatus =
            surface.endsWith(u"failed") ? TranscriptionStatus::failed : TranscriptionStatus::done;
        // The row is selected through the shared state, by the id the list is given below; the two
        // must be the same meeting for the selected fill to be behind the glyph.
        m_state->setSelectedMeetingId(meeting.id);
        m_sidebar = std::make_unique<SidebarMeetingContext>(SidebarMeetingContext{*m_state, {}, {}});
        auto *list = new SidebarMeetingList(*m_sidebar);
        list->setMeetings({meeting});
        alone(list, PLColorToken::bgSidebar);
        // Called for its effect as much as for its result: the list has to be shown and laid out
        // before its entry rectangles are asked for.
        if (place(list).isEmpty())
            return {};
        const QRectF entry = SidebarMeetingDelegate::entryRect(list->entryRect(meeting.id));
        // The glyph is painted by the delegate and is no widget, so its box is worked out from the
        // row's constants: inset from the entry's left, centred on its height. With a side of 14
        // and a centre at y 20 it would span 13 to 27.
        const QRectF glyph(entry.left() + SidebarMeetingRow::leadingInset(0),
                           entry.center().y() - SidebarStatusGlyph::kSide / 2, SidebarStatusGlyph::kSide,
                           SidebarStatusGlyph::kSide);
        // Rounds outwards to whole pixels, so no part of the glyph is cut off, then moves from the
        // viewport's coordinates to the window's, which the grabbed image uses.
        return glyph.toAlignedRect().translated(list->viewport()->mapTo(m_top.get(), QPoint(0, 0)));
    }

    // Shows the window; `text`'s area in it.
    QRect place(QWidget *text)
    {
        // Lets callers pass the result of a lookup straight in. Null becomes an empty area, and
        // the tests report that as not shown.
        if (!text)
            return {};
        // Sizes a TextSurface to its content but at least 360 wide: a hint of 250 gives 360, one
        // of 480 stays 480. Windows of another type keep the size their case gave them.
        if (dynamic_cast<TextSurface *>(m_top.get()))
            m_top->resize(std::max(360, m_top->sizeHint().width()), m_top->sizeHint().height());
        m_top->show();
        // The area is read after exposure, when the layouts have placed the widget. A window that
        // never appears gives an empty area.
        if (!QTest::qWaitForWindowExposed(m_top.get()))
            return {};
        return QRect(text->mapTo(m_top.get(), QPoint(0, 0)), text->size());
    }

    QLabel *labelReading(const QString &text) const
    {
        // Compares the whole text and returns the first match, or null, which place() accepts.
        for (QLabel *label : m_top->findChildren<QLabel *>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

private Q_SLOTS:
    // QtTest calls this before each data row, so rows share no settings or recording state. The
    // home comes first because the state is built on its settings and defaults.
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
    }

    void cleanup()
    {
        // Users go before what they use: the widgets first, then the objects they refer to, then
        // the state, and last the home beneath it. Resetting a field the row left null does
        // nothing.
        m_top.reset();
        m_downloads.reset();
        m_sidebar.reset();
        m_keep.reset();
        m_settings.reset();
        m_state.reset();
        m_home.reset();
        // The override sits in a shared instance that outlives the row, so it is put back to light
        // and a dark row does not leak into the next.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
    }

    void statusTextReadsOnItsSurface_data()
    {
        QTest::addColumn<QString>("surface");
        // The base status colour, not the shade the text is drawn in. The test compares hues,
        // which a deeper shade of the same colour keeps.
        QTest::addColumn<PLColorToken>("hue");
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        const QList<std::pair<QString, PLColorToken>> surfaces = {
            {QStringLiteral("settings error"), PLColorToken::rec},
            {QStringLiteral("menu danger row"), PLColorToken::rec},
            {QStringLiteral("menu danger row highlighted"), PLColorToken::rec},
            {QStringLiteral("tray recording header"), PLColorToken::rec},
            {QStringLiteral("sidebar recording row"), PLColorToken::rec},
            {QStringLiteral("sidebar recording row hovered"), PLColorToken::rec},
            {QStringLiteral("onboarding model card error"), PLColorToken::rec},
            {QStringLiteral("onboarding Ollama not detected"), PLColorToken::rec},
            {QStringLiteral("REC badge"), PLColorToken::rec},
            {QStringLiteral("settings saved pill"), PLColorToken::ok},
            {QStringLiteral("settings engine badge"), PLColorToken::ok},
            {QStringLiteral("settings engine badge hovered"), PLColorToken::ok},
            {QStringLiteral("transcript live"), PLColorToken::ok},
            {QStringLiteral("onboarding tag ok"), PLColorToken::ok},
            {QStringLiteral("onboarding granted"), PLColorToken::ok},
            {QStringLiteral("onboarding installed model"), PLColorToken::ok},
            {QStringLiteral("onboarding Ollama detected"), PLColorToken::ok},
            {QStringLiteral("settings unencrypted warning"), PLColorToken::warn},
            {QStringLiteral("about beta pill"), PLColorToken::warn},
            {QStringLiteral("onboarding tag warn"), PLColorToken::warn},
            {QStringLiteral("onboarding Ollama checking"), PLColorToken::warn},
            {QStringLiteral("processing running step"), PLColorToken::info},
        };
        // The 22 surfaces give 44 rows, one per scheme. The surface name is both the row's label
        // and the key show() matches on.
        for (const auto &[surface, hue] : surfaces) {
            QTest::addRow("%s, light", qPrintable(surface)) << surface << hue << PLAppearance::Scheme::Light;
            QTest::addRow("%s, dark", qPrintable(surface)) << surface << hue << PLAppearance::Scheme::Dark;
        }
    }

    void statusTextReadsOnItsSurface()
    {
        QFETCH(QString, surface);
        QFETCH(PLColorToken, hue);
        QFETCH(PLAppearance::Scheme, scheme);
        // Set before the widgets are built, so that colours they pick up while being constructed
        // already belong to this scheme.
        PLAppearance::instance().setOverride(scheme);
        const QRect area = show(surface);
        QVERIFY2(!area.isEmpty(), "the status text is not shown");
        // Retries until the window can be grabbed; the reading below uses a fresh grab.
        QTRY_VERIFY(!m_top->grab().isNull());
        // The text's own box serves as its surroundings too, since thin letters leave most of it
        // to the surface. For a pill or badge this makes its tint the background, not the window's
        // fill.
        const Reading text = read(m_top->grab().toImage().convertToFormat(QImage::Format_ARGB32), area, area);
        QVERIFY2(text.ratio >= 4.5, qPrintable(text.shown()));
        // Checks the pixel that decided the contrast, so text that reads well because it turned
        // black or grey does not pass as a status colour.
        QVERIFY2(hueDistance(text.strongest, PLColor::get(hue)) <= 10, qPrintable(text.shown()));
    }

    // The shortcut a button shows after its title ("Ctrl+R", "Ctrl+O") reads
    // 4.5:1 on the button's own fill, the dark ones' too.
    void shortcutHintReadsOnItsButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        for (const char *button : {"Start recording", "Import audio file", "tray panel Start recording"}) {
            QTest::addRow("%s, light", button) << QString::fromUtf8(button) << PLAppearance::Scheme::Light;
            QTest::addRow("%s, dark", button) << QString::fromUtf8(button) << PLAppearance::Scheme::Dark;
        }
    }

    // Narrows the measurement to the hint's box, because the title on the same button could
    // otherwise supply the strongest pixel.
    void shortcutHintReadsOnItsButton()
    {
        QFETCH(QString, button);
        QFETCH(PLAppearance::Scheme, scheme);
        PLAppearance::instance().setOverride(scheme);
        QRect hint;
        if (button == u"tray panel Start recording") {
            auto *start = new StartRecordingButton;
            alone(start, PLColorToken::bgElevated);
            const QRect area = place(start);
            // Drawn right-aligned, the padding in from the end.
            const int width = QFontMetrics(MenuFont::mono(11, QFont::Medium))
                                  .horizontalAdvance(StartRecordingButton::kShortcutText);
            // right() is the last pixel inside the area. For a button from 0 to 359, a padding of
            // 12 and a text width of 40, the box would start at 359 - 12 - 40 = 307.
            hint = QRect(area.right() - int(StartRecordingButton::kPaddingH) - width, area.top(), width, area.height());
        } else {
            const bool start = button == u"Start recording";
            auto *shortcut = new PLShortcutButton(start ? PLShortcutButton::Dark : PLShortcutButton::Elevated,
                                                  start ? u"Start recording"_s : u"Import audio file\u2026"_s,
                                                  start ? u"Ctrl+R"_s : u"Ctrl+O"_s);
            alone(shortcut, PLColorToken::bgWindow);
            // place() comes before hintArea(), so the button has its final size when it is asked
            // where the hint lies. The answer is relative to the button and is moved by the
            // button's position in the window.
            const QPoint at = place(shortcut).topLeft();
            hint = shortcut->hintArea().toAlignedRect().translated(at);
        }
        QVERIFY2(!hint.isEmpty(), "the hint is not shown");
        QTRY_VERIFY(!m_top->grab().isNull());
        // What most of the hint's box shows is the button's fill.
        const Reading reading = read(m_top->grab().toImage().convertToFormat(QImage::Format_ARGB32), hint, hint);
        QVERIFY2(reading.ratio >= 4.5, qPrintable(reading.shown()));
    }

    // A mark (a status dot, a warning triangle, a control's symbol) stands
    // out 3:1 from what is behind it, as drawn, in both schemes; a status
    // mark keeps its hue.
    void markStandsOutOnItsSurface_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<PLColorToken>("hue");
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        const QList<std::pair<QString, PLColorToken>> surfaces = {
            // The warning triangle on the banners' amber tint.
            {QStringLiteral("save failed banner"), PLColorToken::warn},
            {QStringLiteral("insights banner"), PLColorToken::warn},
            // A meeting's status on its selected sidebar row.
            {QStringLiteral("sidebar selected row done"), PLColorToken::ok},
            {QStringLiteral("sidebar selected row failed"), PLColorToken::warn},
            // The tray panel's source tiles.
            {QStringLiteral("tray source dot ok"), PLColorToken::ok},
            {QStringLiteral("tray source dot issue"), PLColorToken::warn},
            // The recording footer's REC badge.
            {QStringLiteral("REC badge dot"), PLColorToken::rec},
            // Grey marks of controls and states.
            {QStringLiteral("search clear button"), PLColorToken::ink3},
            {QStringLiteral("transcript find clear button"), PLColorToken::ink3},
            {QStringLiteral("model download cancel"), PLColorToken::ink3},
            {QStringLiteral("model download re-download"), PLColorToken::ink3},
            {QStringLiteral("new folder"), PLColorToken::ink3},
            {QStringLiteral("meeting more actions"), PLColorToken::ink3},
            {QStringLiteral("no calendar dot"), PLColorToken::ink3},
        };
        // The 14 surfaces give 28 rows, and their names are the keys showMark() matches on.
        for (const auto &[surface, hue] : surfaces) {
            QTest::addRow("%s, light", qPrintable(surface)) << surface << hue << PLAppearance::Scheme::Light;
            QTest::addRow("%s, dark", qPrintable(surface)) << surface << hue << PLAppearance::Scheme::Dark;
        }
    }

    void markStandsOutOnItsSurface()
    {
        QFETCH(QString, surface);
        // Compared only when the token is saturated enough for a hue to mean something. In a
        // near-grey, tiny changes swing it: (120, 118, 116) has hue 30 and (116, 118, 120) has hue
        // 210.
        QFETCH(PLColorToken, hue);
        QFETCH(PLAppearance::Scheme, scheme);
        PLAppearance::instance().setOverride(scheme);
        const QRect mark = showMark(surface);
        QVERIFY2(!mark.isEmpty(), "the mark is not shown");
        QTRY_VERIFY(!m_top->grab().isNull());
        // Around the mark, so that what is behind it has most pixels.
        const Reading reading = read(m_top->grab().toImage().convertToFormat(QImage::Format_ARGB32), mark,
                                     mark.adjusted(-6, -6, 6, 6), kStrokePixels);
        QVERIFY2(reading.ratio >= 3, qPrintable(reading.shown()));
        // A grey's hue is only its warmth.
        if (PLColor::get(hue).hsvSaturationF() > 0.3f)
            QVERIFY2(hueDistance(reading.strongest, PLColor::get(hue)) <= 10, qPrintable(reading.shown()));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// here, after the class is defined.
BREVICANTO_TEST_MAIN(TestStatusTextContrast)
#include "TestStatusTextContrast.moc"
