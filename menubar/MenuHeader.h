#pragma once

#include <QWidget>

#include <optional>

class MenuLabel;

// Which mark stands before a panel page's title.
enum class HeaderIndicator { idle, rec, proc };

// The head of a panel page: a state mark, a title and an optional second line.
class MenuHeader : public QWidget
{
    Q_OBJECT

public:
    MenuHeader(HeaderIndicator indicator, const QString &title, const std::optional<QString> &sub,
               QWidget *parent = nullptr);

    HeaderIndicator indicator() const { return m_indicator; }
    QString title() const;
    std::optional<QString> sub() const;
    void setSub(const std::optional<QString> &sub);

private:
    HeaderIndicator m_indicator;
    MenuLabel *m_title;
    MenuLabel *m_sub;
};
