#pragma once

#include <QLineEdit>

// The meeting's title as an edit field that, while not being edited, ends a
// title too long for its width with an ellipsis instead of cutting it off at
// the edge. Editing shows and edits the whole title.
class MeetingTitleField : public QLineEdit
{
    Q_OBJECT

public:
    explicit MeetingTitleField(QWidget *parent = nullptr);

    // The text as drawn: the title, or its elided start while not edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRect textArea() const;
};
