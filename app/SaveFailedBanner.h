#pragma once

#include "app/NoticeBanner.h"

// The banner after a library file could not be written.
class SaveFailedBanner : public NoticeBanner
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Couldn\u2019t save to disk");
    static inline const QString kMessage = QStringLiteral(
        "Your latest change may not be saved \u2014 your disk may be full. Free up space, then try again.");

    explicit SaveFailedBanner(QWidget *parent = nullptr) : NoticeBanner(kTitle, kMessage, parent)
    {
        setObjectName(QStringLiteral("saveFailedBanner"));
    }
};
