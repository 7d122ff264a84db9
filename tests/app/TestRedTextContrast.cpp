/*
 * Measures the contrast of red text on rendered pixels rather than on colour constants. Each data
 * row names a surface and a scheme; the test sets the scheme, has the surface built from the
 * program's own widgets, and gets back the rectangle holding the text. It then grabs the window,
 * takes the commonest colour in that rectangle as the background and the pixel contrasting most
 * with it as the text. The widget tree hangs from one owner, and some trees are built on the
 * shared recording state, so the tree has to go before that state.
 */
#include <QEnterEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLTextLabel.h"
#include "design/SettingsWidgets.h"
#include "detail/RecordingFooterBar.h"
#include "menubar/MenuRow.h"
#include "menubar/PopoverEnvironment.h"
#include "menubar/RecordingSources.h"
#include "menubar/RecordingView.h"
#include "onboarding/OnbOllamaStatusStrip.h"
#include "onboarding/OnbOnDeviceModelCard.h"
#include "settings/ModelListBlock.h"
#include "sidebar/RecordingNowRow.h"
#include "sidebar/SidebarNavRow.h"
#include "speech/ModelDownloadStatus.h"
#include "support/ContrastRatio.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"

namespace {

// A window's or panel's own fill, as its screen paints it under the widget.
class RedTextSurface : public QWidget
{
public:
    // The layout is given this widget as parent, which installs it, so add() can reach it through
    // layout().
    explicit RedTextSurface(PLColorToken fill) : m_fill(fill) { new QVBoxLayout(this); }
    void add(QWidget *widget) { layout()->addWidget(widget); }

protected:
    // The token is looked up at each paint, so the fill follows the scheme in force at that
    // moment.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), PLColor::get(m_fill)); }

private:
    PLColorToken m_fill;
};

// The colour most pixels of `area` have: what the text there is drawn on.
QColor commonestColor(const QImage &image, const QRect &area)
{
    // Counts exact colours. Smoothed glyph edges scatter over many values while a flat fill piles
    // up on one: with 1500 of 2000 pixels in the fill, no other colour can win.
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. If nothing is left, the loops do not run and the
    // result is transparent black.
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), best = it.key();
    return QColor::fromRgba(best);
}

// Delivers the enter event directly and synchronously, so no real pointer has to move. Call it
// once the widget is placed, as the global position is mapped from where it then stands.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)), widget->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(widget, &enter);
}

} // namespace

// Text in the recording red reads 4.5:1 against what is drawn behind it, on
// every kind of surface it shows on and in both schemes, and stays red. The
// light scheme's recording red itself reads only 3.0-3.9:1 there; dots, halos
// and tints keep it, text takes the deeper red.
class TestRedTextContrast : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<RecordableState> m_state;
    std::unique_ptr<QWidget> m_top;

    // Builds the surface with its red text shown (m_top); the text's area in it.
    QRect show(const QString &surface)
    {
        // Serves both as the status given to the model card and as the text its label is looked up
        // by, which must match exactly.
        const QString error = QStringLiteral("The download failed: the server answered 503.");
        if (surface == u"settings error") {
            // The models' fetch failed, on the settings window's page.
            auto *page = new RedTextSurface(PLColorToken::bgWindow);
            auto *block = new ModelListBlock(QStringLiteral("Detect installed models"), QStringLiteral("Ollama"));
            block->showModels({}, {}, false, QStringLiteral("Ollama did not answer at http://127.0.0.1:11434."));
            page->add(block);
            m_top.reset(page);
            return place(block->errorLabel());
        }
        if (surface.startsWith(u"menu danger row")) {
            auto *panel = new RedTextSurface(PLColorToken::bgElevated);
            auto *row = new MenuRow(QStringLiteral("trash"), QStringLiteral("Delete recording"), {}, true);
            panel->add(row);
            m_top.reset(panel);
            // Measured before the hover: the rectangle stays valid, and the later grab paints the
            // row in its hovered state.
            const QRect area = place(row->findChild<QLabel *>());
            if (surface.endsWith(u"highlighted"))
                hover(row);
            return area;
        }
        if (surface == u"tray recording header") {
            // Set before the view is built, so that the view finds a recording under way from its
            // first moment.
            m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
            PopoverEnvironment environment{[] { return QDateTime::currentDateTime(); },
                                           [] { return RecordingSources::Status{}; },
                                           [](const QUrl &) { return std::optional<qint64>(); }};
            auto *panel = new RedTextSurface(PLColorToken::bgElevated);
            auto *view = new RecordingView(*m_state, environment);
            panel->add(view);
            m_top.reset(panel);
            return place(labelReading(QStringLiteral("RECORDING")));
        }
        if (surface.startsWith(u"sidebar recording row")) {
            auto *sidebar = new RedTextSurface(PLColorToken::bgSidebar);
            auto *row = new RecordingNowRow;
            sidebar->add(row);
            m_top.reset(sidebar);
            const QRect area = place(row);
            // Both sidebar names enter this branch by their common prefix; only the suffix decides
            // whether the row is hovered.
            if (surface.endsWith(u"hovered"))
                hover(row);
            // Right of the dot and its halo.
            const int textLeft = int(SidebarNavRow::kPaddingH + SidebarNavRow::kBox + 2 * SidebarNavRow::kSpacing
                                     + SidebarNavRow::kIconFrame);
            // Only the left edge moves, so the pixels measured belong to the text and not to the
            // dot. An empty rectangle from place() stays empty.
            return area.adjusted(textLeft, 0, 0, 0);
        }
        if (surface == u"onboarding model card error") {
            const ModelDownloadStatus failed = ModelDownloadStatus::error(error);
            auto *window = new RedTextSurface(PLColorToken::bgWindow);
            auto *card = new OnbOnDeviceModelCard([] {}, [] {});
            card->follow(OnbOnDeviceModelCard::look(true, false, failed), false, failed);
            window->add(card);
            m_top.reset(window);
            return place(labelReading(error));
        }
        if (surface == u"onboarding Ollama not detected") {
            auto *window = new RedTextSurface(PLColorToken::bgWindow);
            auto *strip = new OnbOllamaStatusStrip([] {});
            strip->setKind(OnbOllamaStatusStrip::Kind::missing);
            window->add(strip);
            m_top.reset(window);
            return place(labelReading(QStringLiteral("Ollama not detected")));
        }
        // The REC badge of the recording footer, on its own red tint.
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
        // Any name not matched above ends here, so a new surface needs its own branch before this
        // point.
        auto *bar = new RecordingFooterBar(*m_state);
        bar->resize(1100, 48);
        m_top.reset(bar);
        PLTextLabel *rec = nullptr;
        for (PLTextLabel *label : bar->findChildren<PLTextLabel *>())
            if (label->text() == u"REC")
                rec = label;
        // Without a matching label this passes null, and the empty rectangle that comes back fails
        // the test.
        return place(rec);
    }

    // Shows the window; `text`'s area in it.
    QRect place(QWidget *text)
    {
        if (!text)
            return {};
        // Only the wrapper surfaces are sized here, to at least 360 wide: a hint of 240 gives 360,
        // one of 420 stays. The footer bar keeps the size it was given.
        if (dynamic_cast<RedTextSurface *>(m_top.get()))
            m_top->resize(std::max(360, m_top->sizeHint().width()), m_top->sizeHint().height());
        m_top->show();
        if (!QTest::qWaitForWindowExposed(m_top.get()))
            return {};
        // Mapped after exposure, when the layout has given the label its final place. The test
        // uses these widget coordinates directly as pixel positions in the grabbed image.
        return QRect(text->mapTo(m_top.get(), QPoint(0, 0)), text->size());
    }

    // Searches the tree under m_top, which must therefore be set first. Null when no label has
    // exactly this text.
    QLabel *labelReading(const QString &text) const
    {
        for (QLabel *label : m_top->findChildren<QLabel *>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

private Q_SLOTS:
    // Qt Test runs this before each data row, so no recording state carries over from one surface
    // to the next.
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
    }

    void cleanup()
    {
        // Widgets go first because some refer to the state, and the state goes before the home
        // whose settings and defaults it was built on.
        m_top.reset();
        m_state.reset();
        m_home.reset();
        // The override sits on a shared instance and would otherwise outlast the row that set it.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
    }

    void redTextReadsOnItsSurface_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        const QStringList surfaces = {
            QStringLiteral("settings error"),
            QStringLiteral("menu danger row"),
            QStringLiteral("menu danger row highlighted"),
            QStringLiteral("tray recording header"),
            QStringLiteral("sidebar recording row"),
            QStringLiteral("sidebar recording row hovered"),
            QStringLiteral("onboarding model card error"),
            QStringLiteral("onboarding Ollama not detected"),
            QStringLiteral("REC badge"),
        };
        // Nine surfaces in two schemes give eighteen rows.
        for (const QString &surface : surfaces) {
            QTest::addRow("%s, light", qPrintable(surface)) << surface << PLAppearance::Scheme::Light;
            QTest::addRow("%s, dark", qPrintable(surface)) << surface << PLAppearance::Scheme::Dark;
        }
    }

    void redTextReadsOnItsSurface()
    {
        QFETCH(QString, surface);
        QFETCH(PLAppearance::Scheme, scheme);
        // Comes before the widgets are built, so colours read during construction are already
        // those of the scheme under test.
        PLAppearance::instance().setOverride(scheme);
        const QRect area = show(surface);
        QVERIFY2(!area.isEmpty(), "the red text is not shown");
        QTRY_VERIFY(!m_top->grab().isNull());
        const QImage image = m_top->grab().toImage().convertToFormat(QImage::Format_ARGB32);

        const QColor background = commonestColor(image, area);
        // Starts at the background itself, a ratio of 1:1, so a rectangle without visible text
        // fails the 4.5 check.
        QColor strongest = background;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (ContrastRatio::between(image.pixelColor(x, y), background)
                    > ContrastRatio::between(strongest, background))
                    strongest = image.pixelColor(x, y);
        const double ratio = ContrastRatio::between(strongest, background);
        const QString shown = QStringLiteral("%1 on %2: %3:1").arg(strongest.name(), background.name())
                                  .arg(ratio, 0, 'f', 2);
        QVERIFY2(ratio >= 4.5, qPrintable(shown));
        // Keeps neutral text from passing on contrast alone. Red 200 with green and blue 40
        // passes, as 200 > 80; green 110 fails, as 200 is below 220; black and white fail too.
        QVERIFY2(strongest.red() > 2 * strongest.green() && strongest.red() > 2 * strongest.blue(), qPrintable(shown));
    }
};

BREVICANTO_TEST_MAIN(TestRedTextContrast)
#include "TestRedTextContrast.moc"
