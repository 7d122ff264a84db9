/*
 * Puts the caller's reason under a fixed title, in the shared warning look.
 */
#include "detail/TrackLeftOutBanner.h"

TrackLeftOutBanner::TrackLeftOutBanner(const QString &reason, QWidget *parent)
    : NotesBanner(warningNotice(QString::fromUtf8(kTitle), reason), warningNoticeLook(), parent)
{
    setObjectName(QStringLiteral("trackLeftOutBanner"));
}
