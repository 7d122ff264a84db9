#pragma once

#include <QListView>
#include <QPoint>
#include <QPointer>

class QPropertyAnimation;
class TranscriptListModel;
class TranscriptRowDelegate;

// The scrolling list of the transcript pane. A click on a line (or Return on
// the current one) asks to move the player there; a click on a renamable
// speaker label (or F2 on the current line) asks to rename that speaker
// instead; Ctrl+C copies the current line.
class TranscriptListView : public QListView
{
    Q_OBJECT

public:
    // Lines laid out per step of a meeting's transcript: more than a tall
    // window shows of the shortest lines.
    static constexpr int kLayoutBatch = 50;

    explicit TranscriptListView(TranscriptListModel &model, QWidget *parent = nullptr);

    TranscriptListModel &listModel() const { return m_model; }
    TranscriptRowDelegate &delegate() const { return *m_delegate; }
    // The speaker label of a final line in viewport coordinates (empty when it has none).
    QRect labelRect(int row) const;
    // Scrolls so that the line's bottom meets the bottom of the visible area,
    // animated with the design system's motion.
    void scrollRowToBottom(int row);
    // The scroll position the list is on its way to (the current one when not moving).
    int scrollTarget() const;

Q_SIGNALS:
    void lineClicked(int row);
    void renameRequested(int row, const QRect &labelRect);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TranscriptListModel &m_model;
    TranscriptRowDelegate *m_delegate = nullptr;
    QPoint m_pressAt;
    bool m_pressed = false;
    QPointer<QPropertyAnimation> m_scroll;
};
