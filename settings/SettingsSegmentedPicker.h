#pragma once

#include <QWidget>

class QButtonGroup;

// A row of mutually exclusive choices drawn as one control: a sunken track
// holding the segments, the chosen one raised. Each segment is a checkable
// button identified by the value it stands for. To the keyboard and a screen
// reader it is a radio group: one Tab stop, the arrows choose.
class SettingsSegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsSegmentedPicker(QWidget *parent = nullptr);

    void addSegment(const QString &title, int value);
    QButtonGroup *group() const { return m_group; }
    // Checks the segment of `value`; none when no segment stands for it.
    void setValue(int value);

Q_SIGNALS:
    // The user chose a segment.
    void chosen(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTabStop();

    QButtonGroup *m_group;
};
