#pragma once

#include <QWidget>

class MenuLabel;
class MenuSymbol;

// A boxed tile for one audio source of a running recording: its symbol and
// caption, a status dot (ok green, warn orange) and a one-line detail.
class SourceTile : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kRadius = 6;
    static constexpr qreal kOutline = 0.5;
    static constexpr int kDot = 6;

    SourceTile(const QString &icon, const QString &label, const QString &sub, bool ok, QWidget *parent = nullptr);

    QString label() const;
    QString sub() const;
    bool isOk() const { return m_ok; }
    QColor dotColor() const;
    void setSub(const QString &sub);
    void setOk(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ok;
    MenuLabel *m_label;
    MenuLabel *m_sub;
    QWidget *m_dot;
};
