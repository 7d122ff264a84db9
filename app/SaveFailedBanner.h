#pragma once

#include <QWidget>

class QAbstractButton;

// The strip across the top of the main window after a library file could not
// be written: a warning, what it means, and "Dismiss". It stays until dismissed.
class SaveFailedBanner : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Couldn\u2019t save to disk");
    static inline const QString kMessage = QStringLiteral(
        "Your latest change may not be saved \u2014 your disk may be full. Free up space, then try again.");

    explicit SaveFailedBanner(QWidget *parent = nullptr);

    QAbstractButton *dismissButton() const { return m_dismiss; }

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *m_dismiss = nullptr;
};
