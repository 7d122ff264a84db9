/*
 * Shows the library's tags as chips under a collapsible header and holds the chosen tag. A chip
 * click toggles the choice through setSelectedTag(), and both that and a change to the meetings
 * recreate all chips, because a chip's look is fixed when it is made. Chip pointers are therefore
 * good only until the next rebuild.
 */
#include "sidebar/SidebarTagsSection.h"

#include <QVBoxLayout>

#include "design/FlowLayout.h"
#include "sidebar/SidebarSectionHeader.h"
#include "sidebar/SidebarTagChip.h"
#include "state/AppState.h"

namespace {
constexpr qreal kChipSpacing = 4;
constexpr int kSidebarTagsSectionPaddingH = 20;
constexpr int kPaddingBelow = 12;
} // namespace

SidebarTagsSection::SidebarTagsSection(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("tagsSection"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_header = new SidebarSectionHeader(tr("Tags"), this);
    stack->addWidget(m_header);
    m_chips = new QWidget(this);
    m_flow = new FlowLayout(kChipSpacing, m_chips);
    m_flow->setContentsMargins(kSidebarTagsSectionPaddingH, 0, kSidebarTagsSectionPaddingH, kPaddingBelow);
    stack->addWidget(m_chips);

    // Collapsing hides the container alone; its chips stay and are still rebuilt while out of
    // sight.
    connect(m_header, &SidebarSectionHeader::expandedChanged, m_chips, &QWidget::setVisible);
    connect(&m_state, &AppState::meetingsChanged, this, &SidebarTagsSection::rebuild);
    rebuild();
}

QList<SidebarTagChip *> SidebarTagsSection::chips() const
{
    return m_chips->findChildren<SidebarTagChip *>(QString(), Qt::FindDirectChildrenOnly);
}

void SidebarTagsSection::setSelectedTag(const std::optional<QString> &tag)
{
    if (tag == m_selectedTag)
        return;
    m_selectedTag = tag;
    // The chips are rebuilt before the signal, so listeners already find them matching the new
    // choice.
    rebuild();
    Q_EMIT selectedTagChanged(tag);
}

void SidebarTagsSection::selectTag(const QString &tag)
{
    // Choosing the tag that is already chosen clears the choice.
    setSelectedTag(m_selectedTag == tag ? std::nullopt : std::optional(tag));
}

void SidebarTagsSection::rebuild()
{
    const QList<QString> tags = m_state.allTags();
    // No tag anywhere: no caption, no room.
    setVisible(!tags.isEmpty());
    // takeAt() hands over the item and returns null once the layout is empty. Deleting a layout
    // item does not delete its widget, so the chip goes first, while the item can still name it.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &tag : tags) {
        auto *chip = new SidebarTagChip(tag, m_selectedTag == tag, m_chips);
        // Queued: the click's own chip goes away in the rebuild.
        connect(chip, &QAbstractButton::clicked, this, [this, tag] { selectTag(tag); }, Qt::QueuedConnection);
        m_flow->addWidget(chip);
    }
}
