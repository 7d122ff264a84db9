#pragma once

#include <QDateTime>

#include "design/MenuButton.h"
#include "integrations/UpcomingMeeting.h"

class MenuLabel;
class MenuSymbol;

// One meeting of the idle page's "UP NEXT" list: its title on one line, its
// start time, how soon it starts and its conference service, and a record
// mark at the right that turns red under the pointer. A click anywhere on the
// row asks to record it (clicked()).
class UpcomingMeetingRow : public MenuButton
{
    Q_OBJECT

public:
    UpcomingMeetingRow(const UpcomingMeeting &meeting, const QDateTime &now, QWidget *parent = nullptr);

    const UpcomingMeeting &meeting() const { return m_meeting; }
    // Works out the relative start again against `now`.
    void refresh(const QDateTime &now);

    QString titleText() const;
    // The detail line's texts in order: start time, "·", relative start and,
    // with a provider, "·" and the provider.
    QStringList detailTexts() const;
    QColor recordMarkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void highlightChanged() override;

private:
    UpcomingMeeting m_meeting;
    MenuLabel *m_title;
    MenuLabel *m_start;
    MenuLabel *m_relative;
    QList<MenuLabel *> m_detail;
    MenuSymbol *m_record;
};
