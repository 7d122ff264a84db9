#pragma once

#include <QUrl>

#include <functional>
#include <optional>

#include "design/PLButton.h"

class AppState;

// The square button beside "New recording": picks an audio file and imports
// it as a new meeting. Off while a meeting records.
class SidebarImportAudioButton : public PLButton
{
    Q_OBJECT

public:
    using AudioChooser = std::function<std::optional<QUrl>(QWidget *parent)>;

    static constexpr qreal kSide = 34;

    SidebarImportAudioButton(AppState &state, AudioChooser chooseAudio, QWidget *parent = nullptr);

    void chooseAudioFile();
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppState &m_state;
    AudioChooser m_chooseAudio;
    bool m_hovering = false;
};
