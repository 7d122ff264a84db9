#pragma once

#include "design/MenuButton.h"

// The idle panel's filled "Start recording" button: a red dot, the title in
// bgElevated and the shortcut in faint text on ink1, 34 pt high across the panel.
class StartRecordingButton : public MenuButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 34;
    static constexpr qreal kRadius = 7;
    static constexpr qreal kPaddingH = 14;
    static constexpr qreal kDot = 8;
    static inline const QString kShortcutText = QStringLiteral("Ctrl+R");

    explicit StartRecordingButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
