/*
 * Keeps one combo box row per entry, so a row number is also an index into m_entries. The wanted
 * id is remembered in m_selectedId even when no row carries it, and is matched again whenever the
 * entries change.
 */
#include "settings/ModelPicker.h"

#include <QStandardItemModel>

using Kind = ModelRecommendations::PickerEntry::Kind;

ModelPicker::ModelPicker(QWidget *parent) : QComboBox(parent)
{
    setAccessibleName(tr("Model"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // QComboBox emits activated only for user interaction, so selecting a row from code does not
    // come back as a choice.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_entries.size() || m_entries.at(index).kind == Kind::section)
            return;
        m_selectedId = m_entries.at(index).id;
        Q_EMIT modelChosen(m_selectedId);
    });
}

void ModelPicker::setEntries(const QList<ModelRecommendations::PickerEntry> &entries)
{
    if (entries == m_entries)
        return;
    const QSignalBlocker blocker(this);
    m_entries = entries;
    clear();
    auto *items = qobject_cast<QStandardItemModel *>(model());
    for (const auto &entry : entries) {
        addItem(entry.text, entry.id);
        if (entry.kind == Kind::section && items) {
            QStandardItem *item = items->item(count() - 1);
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    // Refilling lost the current row, so the remembered id is looked up among the new entries.
    setSelectedId(m_selectedId);
}

void ModelPicker::setSelectedId(const QString &id)
{
    m_selectedId = id;
    const QSignalBlocker blocker(this);
    // Section titles also have an empty id, so the kind is checked too; an empty id then finds
    // "None selected".
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).kind != Kind::section && m_entries.at(i).id == id) {
            setCurrentIndex(i);
            return;
        }
    }
    setCurrentIndex(-1);
}

std::optional<QString> ModelPicker::selectedId() const
{
    const int index = currentIndex();
    if (index < 0 || index >= m_entries.size())
        return std::nullopt;
    return m_entries.at(index).id;
}
