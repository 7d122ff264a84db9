#include "integrations/UpdateService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/FollowRedirects.h"
#include "platform/Log.h"
#include "platform/ReadAheadLimit.h"

BREVICANTO_LOG_CATEGORY(lcUpdateService, "UpdateService")

namespace {

constexpr int kTimeoutMs = 15000;
constexpr qint64 kMaxFeedBytes = 64 * 1024;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

} // namespace

UpdateService::UpdateService(DefaultsStore &defaults, QUrl feedUrl, QVersionNumber currentVersion, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_feedUrl(std::move(feedUrl)), m_current(std::move(currentVersion))
{
}

UpdateService &UpdateService::shared()
{
    static UpdateService *instance = new UpdateService(DefaultsStore::shared(), defaultFeedUrl(),
                                                       QVersionNumber::fromString(BuildInfo::appVersion()));
    return *instance;
}

QUrl UpdateService::defaultFeedUrl()
{
    const QUrl fromEnvironment(qEnvironmentVariable("BREVICANTO_UPDATE_FEED"), QUrl::StrictMode);
    if (fromEnvironment.isValid() && !fromEnvironment.isRelative())
        return fromEnvironment;
    return QUrl(BuildInfo::kWebsite + QStringLiteral("/updates/linux.json"));
}

bool UpdateService::automaticallyChecks() const
{
    return m_defaults.boolValue(QString::fromLatin1(kAutomaticallyChecksKey)).value_or(true);
}

void UpdateService::setAutomaticallyChecks(bool on)
{
    if (on == automaticallyChecks())
        return;
    m_defaults.setBool(QString::fromLatin1(kAutomaticallyChecksKey), on);
    Q_EMIT automaticallyChecksChanged();
}

std::optional<QDateTime> UpdateService::lastCheckDate() const
{
    return m_defaults.dateValue(QString::fromLatin1(kLastCheckKey));
}

void UpdateService::checkForUpdates()
{
    runCheck(true);
}

void UpdateService::start()
{
    if (!automaticallyChecks())
        return;
    const auto last = lastCheckDate();
    if (last && last->secsTo(QDateTime::currentDateTimeUtc()) < kAutomaticIntervalSeconds
        && last->secsTo(QDateTime::currentDateTimeUtc()) >= 0)
        return;
    runCheck(false);
}

UpdateService::Result UpdateService::parseFeed(const QByteArray &json, const QVersionNumber &current)
{
    Result result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = QStringLiteral("The update feed could not be read.");
        return result;
    }
    const QJsonObject feed = document.object();
    result.latestVersion = QVersionNumber::fromString(feed.value(QStringLiteral("version")).toString());
    const QUrl page(feed.value(QStringLiteral("downloadUrl")).toString(), QUrl::StrictMode);
    if (result.latestVersion.isNull()) {
        result.error = QStringLiteral("The update feed names no version.");
        return result;
    }
    // Only a secure page is offered to the user (plain http on loopback for tests).
    if (!page.isValid() || !(page.scheme() == QLatin1String("https") || (page.scheme() == QLatin1String("http") && isLoopback(page)))) {
        result.error = QStringLiteral("The update feed names no secure download page.");
        return result;
    }
    result.downloadPage = page;
    result.outcome = QVersionNumber::compare(result.latestVersion, current) > 0 ? Outcome::UpdateAvailable
                                                                                : Outcome::UpToDate;
    return result;
}

void UpdateService::runCheck(bool userInitiated)
{
    if (m_checking)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_checking = true;
    Q_EMIT checkingChanged();

    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(kTimeoutMs);
    followRedirects(request, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // A feed is a few hundred bytes: anything past the bound is not one, and is not read on.
    auto tooLarge = std::make_shared<bool>(false);
    ReadAheadLimit::holdTo(reply, kMaxFeedBytes, [tooLarge] { *tooLarge = true; });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated, tooLarge] {
        reply->deleteLater();
        Result result;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            result.error = QStringLiteral("The update server sent more than %1 KB where the update feed belongs.")
                               .arg(kMaxFeedBytes / 1024);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error = QStringLiteral("Couldn't reach the update server: ") + reply->errorString();
        } else if (status != 200) {
            result.error = QStringLiteral("The update server answered with status %1.").arg(status);
        } else {
            result = parseFeed(reply->read(kMaxFeedBytes), m_current);
        }
        if (result.outcome != Outcome::Failed) {
            m_defaults.setDate(QString::fromLatin1(kLastCheckKey), QDateTime::currentDateTimeUtc());
            Q_EMIT lastCheckDateChanged();
        } else {
            qCWarning(lcUpdateService) << "update check failed:" << result.error;
        }
        m_checking = false;
        Q_EMIT checkingChanged();
        Q_EMIT checkFinished(result, userInitiated);
    });
}
