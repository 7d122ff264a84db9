#pragma once

#include <QWidget>

#include <optional>

class AppState;
class FlowLayout;
class SidebarSectionHeader;
class SidebarTagChip;

// "TAGS": every tag of the library as a chip, the chips wrapping over as many
// rows as the width needs, under a collapsible caption; nothing at all when
// no meeting has a tag. A click makes a chip's tag the chosen one, a second
// click clears it; choosing narrows no list.
class SidebarTagsSection : public QWidget
{
    Q_OBJECT

public:
    SidebarTagsSection(AppState &state, QWidget *parent = nullptr);

    SidebarSectionHeader *header() const { return m_header; }
    QWidget *chipArea() const { return m_chips; }
    QList<SidebarTagChip *> chips() const;
    std::optional<QString> selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const std::optional<QString> &tag);
    void selectTag(const QString &tag);

Q_SIGNALS:
    void selectedTagChanged(const std::optional<QString> &tag);

private:
    void rebuild();

    AppState &m_state;
    SidebarSectionHeader *m_header = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    std::optional<QString> m_selectedTag;
};
