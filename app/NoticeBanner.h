#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

// A strip across the top of the main window: a warning symbol, a title, what
// it means, and "Dismiss". It stays until dismissed.
class NoticeBanner : public QWidget
{
    Q_OBJECT

public:
    NoticeBanner(const QString &title, const QString &message, QWidget *parent = nullptr);

    QAbstractButton *dismissButton() const { return m_dismiss; }
    QString message() const;
    void setMessage(const QString &message);

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *m_dismiss = nullptr;
    QLabel *m_message = nullptr;
};
