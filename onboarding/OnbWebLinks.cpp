/*
 * Builds the privacy page's address from the build's website and passes well-formed addresses with
 * a scheme to the desktop.
 */
#include "onboarding/OnbWebLinks.h"

#include <QUrl>

#include "platform/BuildInfo.h"
#include "platform/DesktopLauncher.h"

namespace OnbWebLinks {

QString privacyPolicy()
{
    return BuildInfo::kWebsite + QStringLiteral("/privacy");
}

void open(const QString &address)
{
    // Strict parsing rejects malformed text instead of repairing it; "example.com" parses but has
    // no scheme, so it is dropped too.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        DesktopLauncher::openWithDefaultApplication(url.toString(QUrl::FullyEncoded));
}

} // namespace OnbWebLinks
