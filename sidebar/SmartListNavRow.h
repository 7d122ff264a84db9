#pragma once

#include "sidebar/SidebarNavRow.h"
#include "state/SmartListID.h"

// One smart list in the sidebar: its symbol (ink1 while active, else ink3),
// its title (bold while active) and, above zero, its count (ink2 while
// active, else ink4Text) at the right end.
class SmartListNavRow : public SidebarNavRow
{
    Q_OBJECT

public:
    explicit SmartListNavRow(SmartListID list, QWidget *parent = nullptr);

    SmartListID list() const { return m_list; }
    qsizetype count() const { return m_count; }
    void setCount(qsizetype count);
    QString countText() const;

protected:
    void paintContent(QPainter &painter, const QRectF &iconFrame, qreal titleLeft) override;
    qreal contentHeight() const override;

private:
    SmartListID m_list;
    qsizetype m_count = 0;
};
