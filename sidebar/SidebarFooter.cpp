/*
 * Lays out a strip whose one control, a gear button, is pushed to the right by a stretch. A click
 * is passed on as settingsRequested and nothing is opened here, so the receiver of the signal
 * decides what happens.
 */
#include "sidebar/SidebarFooter.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/PLButton.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"

namespace {

// The gear, centred in a 22 pt square that takes clicks everywhere.
class SettingsButton : public PLButton
{
public:
    static constexpr qreal kSide = 22;
    static constexpr qreal kSymbolSize = 12;

    explicit SettingsButton(QWidget *parent) : PLButton(parent)
    {
        setObjectName(QStringLiteral("openSettings"));
        // The class has no Q_OBJECT and so no translation context of its own; naming SidebarFooter
        // puts its texts in that context.
        setAccessibleName(SidebarFooter::tr("Settings"));
        setToolTip(SidebarFooter::tr("Settings"));
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override { return {int(kSide), int(kSide)}; }

protected:
    qreal cornerRadius() const override { return 5; }
    void paintButton(QPainter &painter) override
    {
        PLSymbol::paint(&painter, rect(), QStringLiteral("gearshape"), kSymbolSize, PLColor::ink3());
    }
};

} // namespace

SidebarFooter::SidebarFooter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarFooter"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addStretch(1);
    m_settings = new SettingsButton(this);
    row->addWidget(m_settings);
    // Signal to signal: the click is re-emitted without a slot in between.
    connect(m_settings, &QAbstractButton::clicked, this, &SidebarFooter::settingsRequested);
}
