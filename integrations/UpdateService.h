#pragma once

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

class DefaultsStore;
class QNetworkAccessManager;

// Checks a small version feed for a newer release and offers its download
// page. It never downloads or runs anything: installing is the user's (or the
// package manager's) business.
//
// Feed: a JSON object {"version": "1.2.3", "downloadUrl": "https://…"} at
// feedUrl(), which BREVICANTO_UPDATE_FEED overrides.
class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY automaticallyChecksChanged)
    Q_PROPERTY(QDateTime lastCheckDate READ lastCheckDateOrNull NOTIFY lastCheckDateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    enum class Outcome { UpToDate, UpdateAvailable, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QVersionNumber latestVersion;
        QUrl downloadPage;
        QString error;
    };

    static constexpr const char *kAutomaticallyChecksKey = "updates.automaticallyChecks";
    static constexpr const char *kLastCheckKey = "updates.lastCheckDate";
    static constexpr int kAutomaticIntervalSeconds = 24 * 60 * 60;

    UpdateService(DefaultsStore &defaults, QUrl feedUrl, QVersionNumber currentVersion, QObject *parent = nullptr);

    // The application's instance, on the feed of this build.
    static UpdateService &shared();
    static QUrl defaultFeedUrl();

    QUrl feedUrl() const { return m_feedUrl; }
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    std::optional<QDateTime> lastCheckDate() const;
    QDateTime lastCheckDateOrNull() const { return lastCheckDate().value_or(QDateTime()); }
    bool checking() const { return m_checking; }

    // The user asked: always checks and reports through checkFinished(userInitiated = true).
    void checkForUpdates();
    // At launch: checks when automatic checks are on and the last check is a day old.
    void start();

    // Reads a feed document; exposed for tests.
    static Result parseFeed(const QByteArray &json, const QVersionNumber &current);

Q_SIGNALS:
    void checkFinished(const UpdateService::Result &result, bool userInitiated);
    void automaticallyChecksChanged();
    void lastCheckDateChanged();
    void checkingChanged();

private:
    void runCheck(bool userInitiated);

    DefaultsStore &m_defaults;
    QUrl m_feedUrl;
    QVersionNumber m_current;
    QNetworkAccessManager *m_network = nullptr;
    bool m_checking = false;
};
