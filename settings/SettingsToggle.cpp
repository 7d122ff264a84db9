/*
 * Lays out a title and an optional explanation beside a switch and passes the switch's clicks on
 * as its own signal. The switch holds the only copy of the checked state. Clicks on the texts are
 * turned into clicks on the switch, so both ways end in one signal.
 */
#include "settings/SettingsToggle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "design/PLSwitch.h"
#include "design/SettingsWidgets.h"

SettingsToggle::SettingsToggle(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_box(new PLSwitch(title, this))
{
    m_box->setAccessibleDescription(subtitle);
    m_title = new SettingsLabel(title, 12.5, QFont::Normal, PLColorToken::ink1, this);
    m_title->setWordWrap(true);
    m_subtitle = SettingsPage::wrapping(subtitle, 11, PLColorToken::ink3Text, this);
    m_subtitle->setVisible(!subtitle.isEmpty());
    auto *texts = SettingsPage::column(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addLayout(texts, 1);
    row->addWidget(m_box, 0, Qt::AlignTop);
    connect(m_box, &PLSwitch::clicked, this, &SettingsToggle::toggled);
}

bool SettingsToggle::isChecked() const
{
    return m_box->isChecked();
}

void SettingsToggle::setValue(bool checked)
{
    // Also keeps the change from listeners connected to the switch itself, which box() hands out.
    const QSignalBlocker blocker(m_box);
    m_box->setChecked(checked);
}

void SettingsToggle::mousePressEvent(QMouseEvent *event)
{
    // Accepting the left press makes Qt send the matching release here; an ignored press goes on
    // to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void SettingsToggle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
        m_box->setFocus(Qt::MouseFocusReason);
        m_box->click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
