#pragma once

#include "design/PLButton.h"

// The collapsible caption of a sidebar section ("FOLDERS", "TAGS"): a bold
// chevron turned down while expanded, then the caption in the eyebrow look.
// The whole row takes clicks; a click toggles expanded().
class SidebarSectionHeader : public PLButton
{
    Q_OBJECT

public:
    static constexpr qreal kPaddingH = 20;
    static constexpr qreal kPaddingV = 5;

    SidebarSectionHeader(const QString &caption, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Room kept free at the trailing edge (for a button laid over it).
    void setTrailingRoom(qreal room) { m_trailingRoom = room; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    qreal cornerRadius() const override { return 0; }
    void paintButton(QPainter &painter) override;

private:
    QString m_caption;
    bool m_expanded = true;
    qreal m_trailingRoom = 0;
};
