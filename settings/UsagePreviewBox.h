#pragma once

#include <QWidget>

#include "settings/UsagePreview.h"

// The framed list of what the daily usage event carries: a label on the
// left, the value in mono on the right, cut in the middle when too long.
class UsagePreviewBox : public QWidget
{
    Q_OBJECT

public:
    explicit UsagePreviewBox(QWidget *parent = nullptr);

    const QList<UsagePreview::Row> &rows() const { return m_rows; }
    void setRows(const QList<UsagePreview::Row> &rows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 4;
    static constexpr int kGap = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int rowHeight() const;

    QList<UsagePreview::Row> m_rows;
};
