#pragma once

#include <QWidget>

class PLTextLabel;

// The warning under any page of the panel while the application state holds
// a system-audio failure: "System audio: <message>", at most two lines.
class SystemAudioBanner : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kFillOpacity = 0.06;
    static constexpr int kMaximumLines = 2;

    explicit SystemAudioBanner(QWidget *parent = nullptr);

    static QString textFor(const QString &message);
    void setMessage(const QString &message);
    QString text() const;
    PLTextLabel *label() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PLTextLabel *m_text;
};
