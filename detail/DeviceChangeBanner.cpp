/*
 * Hands its fixed title and body to the shared warning notice.
 */
#include "detail/DeviceChangeBanner.h"

DeviceChangeBanner::DeviceChangeBanner(QWidget *parent)
    : NotesBanner(warningNotice(QString::fromUtf8(kTitle), QString::fromUtf8(kBody)), warningNoticeLook(), parent)
{
    setObjectName(QStringLiteral("deviceChangeBanner"));
}
