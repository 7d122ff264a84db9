#pragma once

#include <QComboBox>

#include "settings/ModelRecommendations.h"

// The "Model" picker of a notes engine: "None selected", then the fetched
// models, grouped under "Recommended" and "All Models" when some are
// recommended. Section titles cannot be chosen. A stored model that the list
// does not hold shows no entry as chosen and stays stored until the user
// picks one.
class ModelPicker : public QComboBox
{
    Q_OBJECT

public:
    explicit ModelPicker(QWidget *parent = nullptr);

    void setEntries(const QList<ModelRecommendations::PickerEntry> &entries);
    const QList<ModelRecommendations::PickerEntry> &entries() const { return m_entries; }
    // Shows the entry with this id as chosen, or none when no entry has it.
    void setSelectedId(const QString &id);
    // The chosen entry's id; none when no entry is chosen.
    std::optional<QString> selectedId() const;

Q_SIGNALS:
    // The user chose an entry ("" for "None selected").
    void modelChosen(const QString &id);

private:
    QList<ModelRecommendations::PickerEntry> m_entries;
    QString m_selectedId;
};
