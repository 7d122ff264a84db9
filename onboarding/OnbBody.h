#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class MenuLabel;
class PLTextLabel;

// The frame of every onboarding page: a header (eyebrow caption, title,
// lede; each only when given), the page's content filling the space between,
// and a footer bar along the bottom with notes on the left and the step's
// buttons on the right.
class OnbBody : public QWidget
{
    Q_OBJECT

public:
    struct Header {
        std::optional<QString> eyebrow;
        std::optional<QString> title;
        std::optional<QString> lede;
    };
    static constexpr int kLedeMaximumWidth = 520;
    static constexpr int kFooterMinimumHeight = 56;

    OnbBody(const Header &header, QWidget *content, const QList<QWidget *> &footerLeft,
            const QList<QWidget *> &footerRight, QWidget *parent = nullptr);

    // The footer's usual left part: a symbol and a note in system 11, ink3Text.
    static QWidget *footerNote(const QString &symbol, const QString &text);

    PLTextLabel *eyebrow() const { return m_eyebrow; }
    MenuLabel *title() const { return m_title; }
    MenuLabel *lede() const { return m_lede; }
    QWidget *header() const { return m_header; }
    QWidget *content() const { return m_content; }
    QWidget *footer() const { return m_footer; }

private:
    PLTextLabel *m_eyebrow = nullptr;
    MenuLabel *m_title = nullptr;
    MenuLabel *m_lede = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_footer = nullptr;
};
