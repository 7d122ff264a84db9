#include "FeedbackMail.h"

#include <QStringList>

#include "model/AppSettings.h"
#include "platform/BuildInfo.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcFeedbackMail, "FeedbackMail")

namespace FeedbackMail {

QString subject(const Figures &figures)
{
    return QStringLiteral("Brevicanto ") + figures.buildTag + QStringLiteral(" feedback");
}

QString body(const Figures &figures)
{
    QStringList lines;
    if (!figures.sentiment.isEmpty() || !figures.comment.trimmed().isEmpty()) {
        if (!figures.sentiment.isEmpty())
            lines << QStringLiteral("Rating: ") + figures.sentiment;
        if (!figures.comment.trimmed().isEmpty())
            lines << figures.comment.trimmed();
    }
    lines << QString() << QString() << QStringLiteral("---")
          << QStringLiteral("Build: %1 (%2) \u2014 %3").arg(figures.appVersion, figures.appBuild, figures.buildTag)
          << QStringLiteral("OS: ") + figures.osVersion
          << QStringLiteral("Recordings so far: ") + QString::number(figures.meetingsRecorded)
          << QStringLiteral("Notes generated: ") + QString::number(figures.notesGenerated);
    return lines.join(QLatin1Char('\n'));
}

// Query values must not carry '&', '=', '+', '#' or '?' literally, so encode
// everything but the unreserved set and the few characters mail clients
// expect to see as they are.
static QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("():")));
}

QString mailtoText(const Figures &figures, const QString &supportAddress)
{
    return QStringLiteral("mailto:") + supportAddress + QStringLiteral("?subject=") + encode(subject(figures))
        + QStringLiteral("&body=") + encode(body(figures));
}

QUrl mailtoUrl(const Figures &figures, const QString &supportAddress)
{
    return QUrl(mailtoText(figures, supportAddress), QUrl::StrictMode);
}

Figures currentFigures(const AppSettings &settings)
{
    Figures figures;
    figures.appVersion = BuildInfo::appVersion();
    figures.appBuild = BuildInfo::appBuild();
    figures.buildTag = BuildInfo::buildTag();
    figures.osVersion = BuildInfo::osVersionString();
    figures.meetingsRecorded = settings.lifetimeMeetingsRecorded();
    figures.notesGenerated = settings.lifetimeNotesGenerated();
    return figures;
}

QString composeFeedbackMail(const AppSettings &settings, const QString &sentiment, const QString &comment)
{
    Figures figures = currentFigures(settings);
    figures.sentiment = sentiment;
    figures.comment = comment;
    if (!mailtoUrl(figures, BuildInfo::kSupportEmail).isValid())
        return QStringLiteral("The feedback address is not a valid mail address.");
    // The text exactly as encoded: the mail program decodes it itself.
    const QString error = DesktopLauncher::openWithDefaultApplication(mailtoText(figures, BuildInfo::kSupportEmail));
    if (!error.isEmpty())
        qCWarning(lcFeedbackMail) << "Could not open the feedback mail:" << error;
    return error;
}

} // namespace FeedbackMail
