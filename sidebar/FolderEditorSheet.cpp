/*
 * Builds a small window-modal dialog with one text field and two buttons, and passes the outcome
 * to two callbacks. Each edit of the field runs canCommit, which switches the primary button on or
 * off. Clicking that button leads to commit, while Cancel and closing the window both end in
 * reject.
 */
#include "sidebar/FolderEditorSheet.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/PLTextLabel.h"

namespace {
constexpr int kPadding = 16;
constexpr int kSpacing = 12;

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

FolderEditorSheet::FolderEditorSheet(FolderPrompt prompt, std::function<void(const QString &)> onCommit,
                                     std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent), m_prompt(std::move(prompt)), m_onCommit(std::move(onCommit)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("folderEditorSheet"));
    setWindowTitle(m_prompt.title());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *title = new PLTextLabel(m_prompt.title(), PLTextStyle::pageTitle, PLColorToken::ink1, this);
    stack->addWidget(title);

    m_field = new QLineEdit(m_prompt.initialName, this);
    m_field->setPlaceholderText(tr("Folder name"));
    m_field->setAccessibleName(tr("Folder name"));
    m_field->setClearButtonEnabled(false);
    stack->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
    // away from the primary button.
    m_cancel->setAutoDefault(false);
    m_primary = new QPushButton(m_prompt.primaryText(), this);
    m_primary->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    stack->addLayout(buttons);

    // Return in the field reaches the default button (nothing while it is off).
    connect(m_primary, &QPushButton::clicked, this, &FolderEditorSheet::commit);
    connect(m_cancel, &QPushButton::clicked, this, &FolderEditorSheet::reject);
    const auto follow = [this] { m_primary->setEnabled(canCommit(m_field->text())); };
    connect(m_field, &QLineEdit::textChanged, this, follow);
    // The initial name was set before the connection, so the button's first state has to be worked
    // out by hand: off for a new folder, on for a rename with a name.
    follow();
    m_field->setFocus();
}

bool FolderEditorSheet::canCommit(const QString &name)
{
    // all_of is true for an empty range, so an empty name is refused as well.
    return !std::all_of(name.begin(), name.end(), isSpaceOrTab);
}

void FolderEditorSheet::commit()
{
    // Trimming removes more kinds of white space than canCommit looks for. A lone no-break space
    // turns the button on but trims to nothing, and the check below then reports nothing.
    const QString name = m_field->text().trimmed();
    if (!name.isEmpty() && m_onCommit)
        m_onCommit(name);
}

// QDialog routes Escape here too. The base version is not called, because it would hide the
// dialog.
void FolderEditorSheet::reject()
{
    // Reported only; the caller takes the sheet away.
    if (m_onCancel)
        m_onCancel();
}

void FolderEditorSheet::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open, so closing it acts just like Cancel.
    event->ignore();
    reject();
}
