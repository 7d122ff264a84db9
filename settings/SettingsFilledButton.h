#pragma once

#include <QAbstractButton>
#include <optional>

// The settings pages' dark action button ("Export all meetings…", "Add to
// Claude Desktop"): the title in 13 pt semibold in the window colour on an
// ink1 fill (ink4 while disabled), 16 pt side margins, 34 pt high, corners 8.
class SettingsFilledButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SettingsFilledButton(const QString &text, std::optional<QString> symbol = std::nullopt,
                                  QWidget *parent = nullptr);

    QSize sizeHint() const override;

    static constexpr int kHeight = 34;
    static constexpr int kPaddingH = 16;
    static constexpr qreal kSymbolSize = 13;
    static constexpr qreal kSymbolSpacing = 6;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_symbol;
};
