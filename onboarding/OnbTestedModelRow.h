#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "design/MenuButton.h"

class MenuLabel;
class OnbRadio;
class QHBoxLayout;

// One of the Ollama models the notes step offers: radio, name with its size,
// a line about it, and at the end "Installed" when the server has it, or the
// command that fetches it when it is chosen but missing. The whole row is
// one button that chooses the model.
class OnbTestedModelRow : public MenuButton
{
    Q_OBJECT

public:
    struct Model {
        QString id; // the name Ollama knows it by
        QString name;
        QString size;
        QString blurb;
    };
    // The three models the notes step offers, in the order shown.
    static QList<Model> testedModels();

    enum class Trailing { nothing, installedMark, pullCommand };
    static Trailing trailingFor(bool selected, bool installed);

    OnbTestedModelRow(const Model &model, std::function<void()> choose, QWidget *parent = nullptr);

    const Model &model() const { return m_model; }
    void setState(bool selected, bool installed);
    bool isSelected() const { return m_selected; }
    Trailing trailing() const { return m_trailing; }
    // The text at the end ("Installed", "ollama pull …"), empty for none.
    QString trailingText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Model m_model;
    bool m_selected = false;
    Trailing m_trailing = Trailing::nothing;
    OnbRadio *m_radio = nullptr;
    QWidget *m_installed = nullptr;
    MenuLabel *m_pull = nullptr;
};
