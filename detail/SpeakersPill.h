#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

#include "model/Meeting.h"

class MetaPill;
class QMenu;

// Who spoke: the first names in a pill and, when there are more, a "+N" pill
// whose menu lists the rest. Nothing at all when the meeting names nobody.
class SpeakersPill : public QWidget
{
    Q_OBJECT

public:
    SpeakersPill(const Meeting &meeting, int visibleLimit, QWidget *parent = nullptr);

    // The speakers by talk time ("You" among them when the transcript has
    // the microphone's lines), else the invitees, else "N speakers" from the
    // detected count; empty when none of them is there.
    static QStringList names(const Meeting &meeting);
    // The speakers the meeting names: its speaker list and "You" when the
    // transcript has the microphone's lines; 0 without a speaker list. The
    // header's count and the pill count these same people.
    static int namedSpeakerCount(const Meeting &meeting);
    // How long "You" speaks in the transcript; none without such a line.
    static std::optional<double> localTalkTime(const Meeting &meeting);

    MetaPill *namesPill() const { return m_names; }
    // The "+N" pill, null when every name fits.
    MetaPill *overflowPill() const { return m_overflow; }
    QMenu *overflowMenu() const { return m_menu; }

private:
    MetaPill *m_names = nullptr;
    MetaPill *m_overflow = nullptr;
    QMenu *m_menu = nullptr;
};
