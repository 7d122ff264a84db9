#include "onboarding/OnbBullet.h"

#include <QHBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"

OnbBullet::OnbBullet(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *dash = new MenuLabel(QStringLiteral("\u2014"), MenuFont::mono(12), PLColorToken::ink3Text, this);
    m_text = new MenuLabel(text, MenuFont::system(12), PLColorToken::ink2, this);
    m_text->setWordWrap(true);
    row->addWidget(dash, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

QString OnbBullet::text() const
{
    return m_text->text();
}
