#pragma once

#include <QWidget>

class PLTextLabel;
class QAbstractButton;
class QLabel;
class QFontMetrics;
class QLineEdit;

// The sidebar's search field: a magnifying glass, the text field, and at its
// end the clear button while the field holds anything (a space too), else the
// Ctrl+F hint. Framed as a field 34 pt high: bgElevated with a 0.5 pt line2
// border, corner radius 8, 12 pt from the column's edges and 8 above what
// follows. The placeholder is "Search meetings, decisions…" where it fits,
// else "Search meetings…": never a word cut short.
class SidebarToolbar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFieldHeight = 34;

    explicit SidebarToolbar(QWidget *parent = nullptr);

    QString searchText() const;
    QLineEdit *field() const { return m_field; }
    QAbstractButton *clearButton() const { return m_clear; }
    QWidget *shortcutHint() const;

    // Empties the field; the keyboard focus stays where it is.
    void clearSearch();
    // Puts the caret into the field.
    void focusSearch();

    // The placeholder for a field `width` wide (its text area) in `metrics`.
    static QString placeholderFor(const QFontMetrics &metrics, int width);

Q_SIGNALS:
    void searchTextChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followText();
    void fitPlaceholder();

    QLabel *m_symbol = nullptr;
    QLineEdit *m_field = nullptr;
    QAbstractButton *m_clear = nullptr;
    PLTextLabel *m_hint = nullptr;
};
