#pragma once

#include <QAbstractButton>

#include <functional>

#include "model/Meeting.h"
#include "state/MeetingPipeline.h"

class QMenu;

// "3 speakers ⌄": how many speakers the speaker identification found, as a
// small capsule whose menu asks it to look again for more or fewer speakers,
// or to go back to deciding by itself. The chip only asks; the count changes
// when the new identification has been stored in the meeting.
class SpeakerCountChip : public QAbstractButton
{
    Q_OBJECT

public:
    using Adjust = std::function<void(const QUuid &meetingId, SpeakerCountAdjustment adjustment)>;

    static constexpr const char *kMore = "Detect more speakers";
    static constexpr const char *kFewer = "Detect fewer speakers";
    static constexpr const char *kReset = "Reset to auto";
    // Fewer speakers are offered from this count on.
    static constexpr int kFewestForFewer = 3;

    static constexpr qreal kTextSize = 10;
    static constexpr qreal kChevronSize = 8;
    static constexpr qreal kSpacing = 3;
    static constexpr qreal kPaddingH = 6;
    static constexpr qreal kPaddingV = 2;
    static constexpr qreal kFillOpacity = 0.12;

    explicit SpeakerCountChip(Adjust adjust, QWidget *parent = nullptr);

    // The meeting and the count to show (the meeting's detected speaker count).
    void setMeeting(const Meeting &meeting, int count);
    int count() const { return m_count; }
    QMenu *menu() const { return m_menu; }
    QAction *moreAction() const { return m_more; }
    QAction *fewerAction() const { return m_fewer; }
    QAction *resetAction() const { return m_reset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void adjust(SpeakerCountAdjustment adjustment);
    static QFont textFont();

    Adjust m_adjust;
    QUuid m_meetingId;
    int m_count = 0;
    QMenu *m_menu = nullptr;
    QAction *m_more = nullptr;
    QAction *m_fewer = nullptr;
    QAction *m_reset = nullptr;
};
