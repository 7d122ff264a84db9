/*
 * Builds and opens a delete warning without blocking, and passes the answer to a callback once the
 * dialog finishes.
 */
#include "design/DeleteConfirmation.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

QMessageBox *openDeleteConfirmation(QWidget *parent, const QString &title, const QString &text,
                                    const QString &informativeText, std::function<void(bool)> answered)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(text);
    box->setInformativeText(informativeText);
    // Kept so that the handler can recognise this button by pointer.
    QPushButton *remove =
        box->addButton(QCoreApplication::translate("MeetingSidebar", "Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel =
        box->addButton(QCoreApplication::translate("MeetingSidebar", "Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Frees the box on closing, so callers must not keep the returned pointer beyond that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Any ending other than a click on the delete button reports false.
    QObject::connect(box, &QDialog::finished, box,
                     [box, remove, answered = std::move(answered)] { answered(box->clickedButton() == remove); });
    box->open();
    return box;
}
