#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The question before a meeting or a folder is deleted: a window-modal
// warning with "Delete" (destructive) and "Cancel" (the default, and the
// answer to Escape). It closes and deletes itself however it is answered;
// `answered` hears whether "Delete" was chosen.
QMessageBox *openDeleteConfirmation(QWidget *parent, const QString &title, const QString &text,
                                    const QString &informativeText, std::function<void(bool confirmed)> answered);
