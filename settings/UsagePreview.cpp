/*
 * Turns the body of the usage event into labelled rows for display. rows() parses the body, takes
 * the known keys in a fixed order and remembers each one it used; a last pass adds the keys that
 * are left.
 */
#include "settings/UsagePreview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "integrations/TelemetryService.h"
#include "model/AppSettings.h"
#include "settings/IntelligenceTab.h"

namespace UsagePreview {

namespace {

QString text(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    // The fraction is dropped, so 12.7 shows as 12.
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    // A missing key, a null, an array or an object gives an empty string here.
    return value.toString();
}

} // namespace

QList<Row> rows(const AppSettings &settings)
{
    // A body that does not parse to a JSON object gives an empty event; the fixed rows are still
    // listed, with nothing in the values read from it.
    const QJsonObject event = QJsonDocument::fromJson(TelemetryService::usageEventBody(settings)).object();
    QSet<QString> shown;
    // Marks the key as handled, even if the event lacks it, which keeps it out of the last pass.
    // An unmarked key "theme" holding true would add the row "theme" with "yes".
    const auto take = [&](const QString &key) {
        shown.insert(key);
        return text(event.value(key));
    };
    QList<Row> list;
    list.append({QStringLiteral("Random install ID"), take(QStringLiteral("installId"))});
    list.append({QStringLiteral("Meetings recorded"), take(QStringLiteral("meetingsRecorded"))});
    list.append({QStringLiteral("Minutes recorded"), take(QStringLiteral("minutesRecorded"))});
    list.append({QStringLiteral("Notes generated"), take(QStringLiteral("notesGenerated"))});
    const QString version = take(QStringLiteral("appVersion"));
    const QString build = take(QStringLiteral("buildId"));
    const QString os = take(QStringLiteral("osMajor"));
    list.append({QStringLiteral("App / Linux"), version + QStringLiteral(" \u2014 ") + build + QStringLiteral(" \u00b7 Linux ") + os});
    // The event carries the engines' stored keys ("parakeet", "anthropic"); the
    // row names them as the Intelligence tab does.
    take(QStringLiteral("transcriptionBackend"));
    // Called for the marking alone, like the line before; without it the stored key would turn up
    // again as a row at the end.
    take(QStringLiteral("llmProvider"));
    list.append({QStringLiteral("Engine"), IntelligenceTab::transcriptionCardContent(settings.transcriptionBackend()).title
                                               + QStringLiteral(" \u00b7 ")
                                               + IntelligenceTab::providerCardContent(settings.provider()).title});
    list.append({QStringLiteral("Speaker identification"), take(QStringLiteral("diarizationEnabled"))});
    list.append({QStringLiteral("Beta build"), take(QStringLiteral("isBeta"))});
    // A field added to the event later still shows, under its own name.
    for (auto it = event.begin(); it != event.end(); ++it)
        if (!shown.contains(it.key()))
            list.append({it.key(), text(it.value())});
    return list;
}

} // namespace UsagePreview
