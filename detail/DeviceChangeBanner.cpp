#include "detail/DeviceChangeBanner.h"

DeviceChangeBanner::DeviceChangeBanner(QWidget *parent)
    : NotesBanner(Content{.symbol = QStringLiteral("exclamationmark.triangle.fill"),
                          .symbolSize = 13,
                          .symbolTint = PLColorToken::warn,
                          .title = QString::fromUtf8(kTitle),
                          .titleFont = titleFont(),
                          .body = QString::fromUtf8(kBody),
                          .textSpacing = 2,
                          .rowSpacing = 8},
                  Look{.fill = PLColorToken::warn, .fillOpacity = 0.08}, parent)
{
    setObjectName(QStringLiteral("deviceChangeBanner"));
}
