#pragma once

#include "app/NoticeBanner.h"
#include "model/DurableJSONNotifier.h"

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

    // The second line for a failure of this cause: a full disk is one cause
    // among several, and the banner names the one that happened.
    static QString messageFor(DurableJSONNotifier::Cause cause, const QString &detail)
    {
        using Cause = DurableJSONNotifier::Cause;
        const QString lead = QStringLiteral("Your latest change may not be saved \u2014 ");
        switch (cause) {
        case Cause::diskFull:
            return kMessage;
        case Cause::notPermitted:
            return lead + QStringLiteral("Brevicanto isn\u2019t allowed to write to its library folder. "
                                         "Check the folder\u2019s permissions, then try again.");
        case Cause::folderMissing:
            return lead + QStringLiteral("the library folder is missing. Reconnect its disk or create the folder, then try again.");
        case Cause::keptAsItIs:
            return lead + QStringLiteral("the file couldn\u2019t be read when Brevicanto started, so it is kept as it is.");
        case Cause::other:
            break;
        }
        return lead + QStringLiteral("the system said: %1.").arg(detail);
    }
};
