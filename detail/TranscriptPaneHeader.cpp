/*
 * Lays out the pane's header row and keeps its parts in step with what the pane sets. Setters
 * show, hide or relabel widgets that are built once in the constructor. Button and menu presses
 * leave as signals without changing the filter here; the hidden speakers change only when
 * setFilter is called. setFilter rebuilds the menu for a new speaker list and otherwise just
 * updates its check marks.
 */
#include "detail/TranscriptPaneHeader.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>
#include <QMenu>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLColor.h"
#include "design/PLFooterIconButton.h"
#include "design/PLSymbol.h"
#include "design/PLTextLabel.h"
#include "design/Spinner.h"
#include "detail/TranscriptSidePane.h"

namespace {

constexpr int kPaneHeaderInsetH = 16;
constexpr int kPaneHeaderInsetV = 12;
constexpr int kPaneHeaderSpacing = 8;
constexpr int kPaneHeaderBadgeSpacing = 4;
constexpr qreal kPaneHeaderLiveDot = 5;
constexpr qreal kPaneHeaderLiveTextSize = 10.5;
constexpr qreal kPaneHeaderCountsSize = 10.5;
constexpr qreal kPaneHeaderDiarizingSize = 10;
constexpr qreal kPaneHeaderSpinner = 9;
constexpr qreal kPaneHeaderTitleSymbolSize = 12;
constexpr qreal kPaneHeaderButtonSymbolSize = 11;
constexpr qreal kPaneHeaderButtonSide = 22;

// A filled circle in a colour token.
class LiveDot : public QWidget
{
public:
    LiveDot(qreal side, PLColorToken color, QWidget *parent) : QWidget(parent), m_side(side), m_color(color)
    {
        // Rounded up to whole pixels so that a fractional circle is not clipped: a side of 4.5
        // gets a 5 by 5 widget.
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::get(m_color));
        painter.drawEllipse(QRectF(0, 0, m_side, m_side));
    }

private:
    qreal m_side;
    PLColorToken m_color;
};

// Puts the items side by side in one box, so that showing or hiding the box handles them together.
// The items may come without a parent; the box becomes their parent and deletes them with itself.
QWidget *headerGroup(QWidget *parent, std::initializer_list<QWidget *> items)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPaneHeaderBadgeSpacing);
    for (QWidget *item : items) {
        item->setParent(box);
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    return box;
}

} // namespace

TranscriptPaneHeader::TranscriptPaneHeader(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transcriptHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPaneHeaderInsetH, kPaneHeaderInsetV, kPaneHeaderInsetH, kPaneHeaderInsetV);
    row->setSpacing(kPaneHeaderSpacing);

    const int symbolBox = int(std::ceil(PLSymbol::boxSide(kPaneHeaderTitleSymbolSize)));
    row->addWidget(new MenuSymbol(QStringLiteral("text.alignleft"), kPaneHeaderTitleSymbolSize, PLColorToken::ink3,
                                  QSize(symbolBox, symbolBox), this));
    m_title = new PLTextLabel(QString::fromUtf8(TranscriptSidePane::kTitle), PLTextStyle::eyebrowMd,
                              PLColorToken::ink2, this);
    m_title->setUppercase(true);
    // A fixed width policy holds the title at its size hint, leaving spare width to the stretch
    // further on.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_title);

    // Created without a parent, as headerGroup gives it one in the next statement.
    auto *liveText = new MenuLabel(tr("live"), MenuFont::system(kPaneHeaderLiveTextSize), PLColorToken::okText);
    m_liveBadge = headerGroup(this, {new LiveDot(kPaneHeaderLiveDot, PLColorToken::ok, nullptr), liveText});
    m_liveBadge->hide();
    row->addWidget(m_liveBadge);
    m_counts = new MenuLabel(QString(), MenuFont::mono(kPaneHeaderCountsSize), PLColorToken::ink4Text, this);
    m_counts->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_counts);
    // Takes up the free width: what was added before stays at the left, and the indicator and
    // buttons added after it go to the right end.
    row->addStretch(1);

    auto *identifying = new MenuLabel(tr("Identifying…"), MenuFont::system(kPaneHeaderDiarizingSize), PLColorToken::ink3Text);
    m_diarizing = headerGroup(this, {new Spinner(kPaneHeaderSpinner, nullptr), identifying});
    m_diarizing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_diarizing->hide();
    row->addWidget(m_diarizing);

    m_find = new PLFooterIconButton(QStringLiteral("magnifyingglass"), kPaneHeaderButtonSymbolSize, kPaneHeaderButtonSide, this);
    m_find->setToolTip(tr("Search"));
    m_find->setAccessibleName(tr("Search"));
    connect(m_find, &QAbstractButton::clicked, this, &TranscriptPaneHeader::findToggled);
    row->addWidget(m_find);

    m_filter = new PLFooterIconButton(QStringLiteral("line.3.horizontal.decrease"), kPaneHeaderButtonSymbolSize, kPaneHeaderButtonSide,
                                      this);
    m_filter->setToolTip(tr("Filter speakers"));
    m_filter->setAccessibleName(tr("Filter speakers"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("speakerFilterMenu"));
    // Opens the menu 2 pixels below the button, aligned with its left edge. popup returns at once,
    // so the choice arrives later through the actions' signals.
    connect(m_filter, &QAbstractButton::clicked, this, [this] {
        m_menu->popup(m_filter->mapToGlobal(QPoint(0, m_filter->height() + 2)));
    });
    row->addWidget(m_filter);
    // No speakers are set yet, so the menu starts with just its disabled "No speakers detected"
    // entry.
    rebuildMenu();

    // paintEvent looks up its colour at each paint, so a repaint is enough to follow a new
    // appearance.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

// Counts and the speaker filter belong to a final transcript and are hidden while live. Their
// values are kept and show again afterwards.
void TranscriptPaneHeader::setLive(bool live, bool transcribing)
{
    m_title->setText(QString::fromUtf8(live ? TranscriptSidePane::kLiveTitle : TranscriptSidePane::kTitle));
    m_liveBadge->setVisible(live && transcribing);
    m_counts->setVisible(!live);
    m_filter->setVisible(!live);
}

void TranscriptPaneHeader::setCounts(const QString &counts)
{
    m_counts->setText(counts);
}

void TranscriptPaneHeader::setDiarizing(bool diarizing)
{
    m_diarizing->setVisible(diarizing);
}

void TranscriptPaneHeader::setSearchOpen(bool open)
{
    m_find->setActive(open);
}

void TranscriptPaneHeader::setFilter(const std::optional<QStringList> &speakers, const QSet<QString> &hidden)
{
    m_filter->setActive(!hidden.isEmpty());
    // Stored before either branch below, since both end up reading it in refreshMarks when there
    // are speakers.
    m_hidden = hidden;
    if (!m_menuBuilt || speakers != m_speakers) {
        m_speakers = speakers;
        rebuildMenu();
    } else {
        // The same speakers: the items stay (one of them may be the sender of
        // this change), only their marks follow.
        refreshMarks();
    }
}

void TranscriptPaneHeader::rebuildMenu()
{
    m_menuBuilt = true;
    // Clearing the menu deletes the actions it owns, so the pointers to them are dropped right
    // after; refreshMarks would otherwise use deleted items.
    m_menu->clear();
    m_showAll = nullptr;
    m_speakerItems.clear();
    // An unset list and an empty one look the same here: one disabled entry, with m_showAll left
    // null.
    if (!m_speakers || m_speakers->isEmpty()) {
        m_menu->addAction(QString::fromUtf8(kNoSpeakers))->setEnabled(false);
        return;
    }
    m_showAll = m_menu->addAction(QString::fromUtf8(kShowAll), this, &TranscriptPaneHeader::showAllRequested);
    m_menu->addSeparator();
    // Each action captures its own copy of the label, so it stays valid when m_speakers is
    // replaced. The label "R&D" becomes "R&&D" for the menu, which draws it as "R&D", while the
    // signal and the item's data carry the plain "R&D".
    for (const QString &label : std::as_const(*m_speakers)) {
        // A label is shown as it is: "&" is not a mnemonic here.
        QAction *item = m_menu->addAction(QString(label).replace(u'&', QStringLiteral("&&")), this,
                                          [this, label] { Q_EMIT speakerToggled(label); });
        item->setData(label);
        item->setCheckable(true);
        m_speakerItems.append(item);
    }
    refreshMarks();
}

// A check mark means the speaker is shown. Clicking a checkable item flips its mark by itself, and
// this sets it back to what m_hidden says. setChecked does not emit triggered, so no
// speakerToggled follows from it.
void TranscriptPaneHeader::refreshMarks()
{
    if (m_showAll)
        m_showAll->setEnabled(!m_hidden.isEmpty());
    for (QAction *item : std::as_const(m_speakerItems))
        item->setChecked(!m_hidden.contains(item->data().toString()));
}

QString TranscriptPaneHeader::title() const
{
    return m_title->text();
}

QString TranscriptPaneHeader::counts() const
{
    // isVisibleTo asks whether the label would show if the header did, so the answer also holds
    // before the window is on screen. Hidden counts read as empty although the label keeps its
    // text.
    return m_counts->isVisibleTo(this) ? m_counts->text() : QString();
}

bool TranscriptPaneHeader::showsLiveBadge() const
{
    return m_liveBadge->isVisibleTo(this);
}

bool TranscriptPaneHeader::showsDiarizing() const
{
    return m_diarizing->isVisibleTo(this);
}

void TranscriptPaneHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
}

void TranscriptPaneHeader::setTrailingRoom(int room)
{
    // The larger value wins: a room of 40 gives a right inset of 40, a room of 10 leaves it at 16.
    layout()->setContentsMargins(kPaneHeaderInsetH, kPaneHeaderInsetV, std::max(kPaneHeaderInsetH, room),
                                 kPaneHeaderInsetV);
}
