#pragma once

#include <QAbstractButton>
#include <optional>

#include "design/PLColorToken.h"

// A plain text button of the settings pages and the onboarding: a title in
// the UI font at a given size, weight and colour, optionally underlined,
// optionally followed by a small symbol ("Website ↗", "Check Now").
class SettingsLinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look {
        qreal size = 12;
        QFont::Weight weight = QFont::Medium;
        PLColorToken color = PLColorToken::accent;
        bool underline = false;
        std::optional<QString> trailingSymbol;
    };

    SettingsLinkButton(const QString &text, const Look &look, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;

    Look m_look;
};
