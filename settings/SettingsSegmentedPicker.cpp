/*
 * Builds a radio group out of checkable buttons in a QButtonGroup, with each button's group id
 * serving as the value it stands for. A click or an arrow key goes through the group, which
 * unchecks the previous segment and leads to chosen(). Setting the value from code checks a
 * segment without that signal. Either way a toggle moves the single Tab stop to the checked
 * segment. The picker paints just the track, and the segments paint themselves above it.
 */
#include "settings/SettingsSegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLButton.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLTextStyleModifier.h"

namespace {

constexpr qreal kTrackRadius = 6;
constexpr qreal kSegmentRadius = 5;
constexpr int kInset = 2;

QFont segmentFont()
{
    return PLTextStyleModifier(PLTextStyle::uiSmall).font();
}

class Segment : public PLButton
{
public:
    explicit Segment(const QString &title)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        PLAccessible::setRole(this, QAccessible::RadioButton);
    }

    QSize sizeHint() const override
    {
        // Adds 10 pt at each side and 4 pt above and below the label, rounded up to whole pixels.
        const QSizeF label = textSize(text(), segmentFont());
        return {int(std::ceil(label.width() + 20)), int(std::ceil(label.height() + 8))};
    }

protected:
    qreal cornerRadius() const override { return kSegmentRadius; }

    // The arrows choose the segment beside, as in a radio group.
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : key == Qt::Key_Right || key == Qt::Key_Down ? 1 : 0;
        const QList<QAbstractButton *> segments = group() ? group()->buttons() : QList<QAbstractButton *>();
        // The buttons come in the order they were added, which is also their order in the row.
        // Without a group the list is empty, and the range check below sends the key to the base
        // class.
        const qsizetype next = segments.indexOf(this) + step;
        // There is no wrapping: Left on the first segment gives -1 and Right on the last gives the
        // count, and both go to the base class like any other key.
        if (step == 0 || next < 0 || next >= segments.size()) {
            PLButton::keyPressEvent(event);
            return;
        }
        // click() rather than setChecked(), so the group emits idClicked and the arrow counts as a
        // user's choice. Focus then follows to the new segment.
        segments[next]->click();
        segments[next]->setFocus(Qt::TabFocusReason);
    }

    void paintButton(QPainter &painter) override
    {
        if (isChecked())
            PLShape::fillWithBorder(painter, QRectF(rect()), kSegmentRadius, PLColor::bgElevated(), PLColor::line2(), 0.5);
        drawCenteredText(painter, QRectF(rect()), text(), segmentFont(), isChecked() ? PLColor::ink1() : PLColor::ink2());
    }
};

} // namespace

SettingsSegmentedPicker::SettingsSegmentedPicker(QWidget *parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(kInset);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // idClicked comes from clicks and not from setChecked(), so setValue() cannot echo back as a
    // user's choice.
    connect(m_group, &QButtonGroup::idClicked, this, &SettingsSegmentedPicker::chosen);
    // buttonToggled also fires for changes made in code, so the Tab stop follows setValue() too.
    connect(m_group, &QButtonGroup::buttonToggled, this, &SettingsSegmentedPicker::updateTabStop);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void SettingsSegmentedPicker::addSegment(const QString &title, int value)
{
    auto *segment = new Segment(title);
    // The value becomes the button's id, by which setValue() finds it. It must be unique and not
    // -1, which QButtonGroup takes as a request to assign an id itself.
    m_group->addButton(segment, value);
    layout()->addWidget(segment);
    updateTabStop();
}

void SettingsSegmentedPicker::updateTabStop()
{
    // One Tab stop for the row: the chosen segment, or the first when none is.
    const QList<QAbstractButton *> segments = m_group->buttons();
    // value(0) gives null for an empty row, where the loop below has nothing to do.
    QAbstractButton *stop = m_group->checkedButton() ? m_group->checkedButton() : segments.value(0);
    // The other segments keep click focus, so they are skipped by Tab but can still take focus
    // from the mouse.
    for (QAbstractButton *segment : segments)
        segment->setFocusPolicy(segment == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void SettingsSegmentedPicker::setValue(int value)
{
    if (QAbstractButton *segment = m_group->button(value)) {
        // Exclusivity makes the group uncheck the previous segment.
        segment->setChecked(true);
        return;
    }
    // A stored value no segment stands for shows no choice.
    m_group->setExclusive(false);
    for (QAbstractButton *segment : m_group->buttons())
        segment->setChecked(false);
    m_group->setExclusive(true);
    updateTabStop();
}

void SettingsSegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(PLButton::kDisabledOpacity);
    PLShape::fillWithBorder(painter, QRectF(rect()), kTrackRadius, PLColor::bgSunken(), PLColor::line1(), 0.5);
}
