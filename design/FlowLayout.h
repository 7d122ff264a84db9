#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

// Lays its widgets out left to right at their size hints and starts a new
// row whenever the next one would cross the available width, like words in a
// paragraph (the sidebar's tag chips). `spacing` is both the gap between
// neighbours in a row and the gap between rows; each row is as tall as its
// tallest item, items share the row's top edge. An item wider than the whole
// width sits alone on its row and reaches past the edge.
//
//     auto *flow = new FlowLayout(4);
//     for (const QString &tag : tags)
//         flow->addWidget(new TagChip(tag));
//     tagsBox->setLayout(flow);
//
// The layout has height-for-width: its height follows the width it gets.
// Contents margins default to 0.
class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    struct Arrangement {
        QList<QPointF> positions; // top-left of each item, relative to the layout's origin
        QSizeF size;
    };

    explicit FlowLayout(qreal spacing = 0, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal flowSpacing() const { return m_spacing; }
    void setFlowSpacing(qreal spacing);

    // The arrangement of items of the given sizes within `width`. Without a
    // width every item stays in one row, and the width is the row's.
    static Arrangement arrangeRows(std::optional<qreal> width, const QList<QSizeF> &sizes, qreal spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // QLayout's integer spacing maps onto the flow spacing.
    void setSpacing(int spacing) override;
    int spacing() const override;

private:
    QList<QSizeF> visibleItemSizes() const;
    QList<QLayoutItem *> visibleItems() const;

    QList<QLayoutItem *> m_items;
    qreal m_spacing;
};
