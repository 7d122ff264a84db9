#pragma once

#include <QWidget>

class PLTextLabel;

// The warning under any page of the panel while the application state holds
// a recording source's failure ("System audio: <message>" or "Microphone:
// <message>") or why the last start of a recording failed; at most two lines.
class SystemAudioBanner : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kFillOpacity = 0.06;
    static constexpr int kMaximumLines = 2;

    explicit SystemAudioBanner(QWidget *parent = nullptr);

    static QString textFor(const QString &message);
    static QString microphoneTextFor(const QString &message);
    // The whole text, as textFor or microphoneTextFor made it.
    void setText(const QString &text);
    QString text() const;
    PLTextLabel *label() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PLTextLabel *m_text;
};
