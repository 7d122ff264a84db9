#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The find bar under the transcript pane's header: a magnifying glass, the
// borderless "Find in transcript" field and, while the field holds text, a
// button that clears it (the bar stays open).
class TranscriptFindBar : public QWidget
{
    Q_OBJECT

public:
    explicit TranscriptFindBar(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QString query() const;
    // Shows a query set from outside; emits nothing.
    void setQuery(const QString &query);

Q_SIGNALS:
    void queryEdited(const QString &query);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
};
