#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

#include "design/PLColorToken.h"

class MenuLabel;
class MenuSymbol;
class QAbstractButton;

// The frame shared by the notes pane's hints and banners: a symbol, a title
// with an optional body under it, an optional button at the right (or below
// the texts), on a rounded rectangle tinted by the banner's kind.
class NotesBanner : public QWidget
{
    Q_OBJECT

public:
    enum class ButtonPlace { none, trailing, belowTexts };

    struct Content {
        QString symbol;
        qreal symbolSize = 14;
        PLColorToken symbolTint = PLColorToken::ink3;
        qreal symbolTopPadding = 0;
        QString title;
        QFont titleFont;
        PLColorToken titleColor = PLColorToken::ink1;
        std::optional<QString> body;
        qreal textSpacing = 4; // between title, body and a button below them
        qreal rowSpacing = 12; // between symbol, texts and a trailing button
        QString buttonText;
        ButtonPlace buttonPlace = ButtonPlace::none;
        QMargins margins{12, 12, 12, 12};
        bool centred = false; // one centred line instead of top-aligned columns
    };

    struct Look {
        PLColorToken fill;
        qreal fillOpacity = 1;
        std::optional<PLColorToken> border; // stroked 1 pt inside the edge
        qreal borderOpacity = 1;
        qreal radius = 8;
    };

    NotesBanner(const Content &content, const Look &look, QWidget *parent = nullptr);

    QString title() const;
    // The body line, none when the banner has none.
    std::optional<QString> body() const;
    // The banner's button, or null.
    QAbstractButton *button() const { return m_button; }

    // The texts of the notes pane's banners: the system's caption size.
    static QFont titleFont();
    static QFont captionFont();

    // A warning to read with nothing to act on: the triangle in warn beside
    // the title and its body, on warn at 8 % without a border.
    static Content warningNotice(const QString &title, const QString &body);
    static Look warningNoticeLook();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    MenuLabel *m_title = nullptr;
    MenuLabel *m_body = nullptr;
    QAbstractButton *m_button = nullptr;
};
