#pragma once

#include <QDialog>

#include <functional>

#include "sidebar/FolderPrompt.h"

class QLineEdit;
class QPushButton;

// The sheet that names a new folder or renames one. It only reports: the
// name without surrounding white space (never an empty one) through
// onCommit, or onCancel for "Cancel", Escape or closing it. It never closes
// itself; its caller takes it away after either.
class FolderEditorSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;

    FolderEditorSheet(FolderPrompt prompt, std::function<void(const QString &name)> onCommit,
                      std::function<void()> onCancel, QWidget *parent = nullptr);

    const FolderPrompt &prompt() const { return m_prompt; }
    QLineEdit *field() const { return m_field; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The field's text without spaces, tabs and line breaks at both ends,
    // reported when that leaves anything.
    void commit();
    // Whether the primary button is on: something besides spaces and tabs.
    static bool canCommit(const QString &name);

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    FolderPrompt m_prompt;
    std::function<void(const QString &)> m_onCommit;
    std::function<void()> m_onCancel;
    QLineEdit *m_field = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_cancel = nullptr;
};
