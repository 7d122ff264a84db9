#pragma once

#include <QStringList>
#include <QWidget>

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

    // The speakers by talk time, else the invitees, else "N speakers" from
    // the detected count; empty when none of them is there.
    static QStringList names(const Meeting &meeting);

    MetaPill *namesPill() const { return m_names; }
    // The "+N" pill, null when every name fits.
    MetaPill *overflowPill() const { return m_overflow; }
    QMenu *overflowMenu() const { return m_menu; }

private:
    MetaPill *m_names = nullptr;
    MetaPill *m_overflow = nullptr;
    QMenu *m_menu = nullptr;
};
