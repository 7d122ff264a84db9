#include "settings/SettingsToggle.h"

#include <QCheckBox>
#include <QStyle>
#include <QVBoxLayout>

#include "app/design/PLFont.h"
#include "settings/SettingsWidgets.h"

SettingsToggle::SettingsToggle(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_box(new QCheckBox(title, this))
{
    m_box->setFont(PLFont::make(PLFontFamily::Sans, 12.5, QFont::Normal));
    m_box->setAccessibleDescription(subtitle);
    m_subtitle = SettingsPage::wrapping(subtitle, 11, PLColorToken::ink3, this);
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_box)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, m_box);
    m_subtitle->setContentsMargins(indent, 0, 0, 0);
    auto *column = SettingsPage::column(2);
    column->addWidget(m_box);
    column->addWidget(m_subtitle);
    setLayout(column);
    connect(m_box, &QCheckBox::clicked, this, &SettingsToggle::toggled);
}

bool SettingsToggle::isChecked() const
{
    return m_box->isChecked();
}

void SettingsToggle::setValue(bool checked)
{
    const QSignalBlocker blocker(m_box);
    m_box->setChecked(checked);
}
