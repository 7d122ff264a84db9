#include "platform/TimeZoneNames.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

namespace {

// "W. Europe Standard Time 1": Exchange numbers zones that share a name.
QByteArray withoutCopyNumber(const QByteArray &name)
{
    static const QRegularExpression copy(QStringLiteral("^(.*\\S)\\s+\\d+$"));
    const QRegularExpressionMatch m = copy.match(QString::fromUtf8(name));
    return m.hasMatch() ? m.captured(1).toUtf8() : name;
}

// Qt's own table (CLDR's windowsZones) knows every Windows zone id.
QList<QByteArray> fromWindowsId(const QByteArray &id)
{
    const QByteArray preferred = QTimeZone::windowsIdToDefaultIanaId(id);
    if (preferred.isEmpty())
        return {};
    QList<QByteArray> out{preferred};
    for (const QByteArray &other : QTimeZone::windowsIdToIanaIds(id))
        if (other != preferred)
            out.append(other);
    return out;
}

// The IANA zones whose city is one of the label's places ("Amsterdam, Berlin,
// Bern, Rome, Stockholm, Vienna"), in the label's order.
QList<QByteArray> fromPlaces(const QString &places)
{
    static const QList<QByteArray> all = QTimeZone::availableTimeZoneIds();
    QList<QByteArray> out;
    for (QString place : places.split(QRegularExpression(QStringLiteral("[,;/]")))) {
        place = place.trimmed().replace(u' ', u'_');
        if (place.isEmpty())
            continue;
        for (const QByteArray &id : all) {
            const qsizetype slash = id.lastIndexOf('/');
            if (slash >= 0 && QString::fromLatin1(id.mid(slash + 1)).compare(place, Qt::CaseInsensitive) == 0)
                out.append(id);
        }
    }
    return out;
}

// "(UTC+01:00) Amsterdam, Berlin, …", "(GMT-05:00) Eastern Time (US & Canada)":
// the places named, then the Windows id the label stands for ("Eastern Time"
// is "Eastern Standard Time"), then a fixed zone for a whole-hour offset.
QList<QByteArray> fromDisplayLabel(const QByteArray &label)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\((?:UTC|GMT)\\s*(?:([+-])(\\d{1,2})(?:[:.](\\d{2}))?)?\\)\\s*(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(QString::fromUtf8(label).trimmed());
    if (!m.hasMatch())
        return {};
    const QString rest = m.captured(4).trimmed();
    QList<QByteArray> out = fromPlaces(rest);
    static const QRegularExpression timeName(QStringLiteral("^(.*?)\\s+Time\\b"));
    if (const QRegularExpressionMatch t = timeName.match(rest); t.hasMatch())
        out += fromWindowsId((t.captured(1) + QStringLiteral(" Standard Time")).toUtf8());
    if (rest.compare(u"Coordinated Universal Time", Qt::CaseInsensitive) == 0 || m.captured(1).isEmpty())
        out.append("UTC");
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    if (!m.captured(1).isEmpty() && minutes == 0 && hours <= 14) {
        // Etc/GMT zones count the other way round: UTC+01:00 is Etc/GMT-1.
        const char sign = m.captured(1) == u"+" ? '-' : '+';
        out.append(hours == 0 ? QByteArray("UTC") : "Etc/GMT" + QByteArray(1, sign) + QByteArray::number(hours));
    }
    return out;
}

// "/mozilla.org/20070129_1/Europe/Berlin": every tail after a slash, longest first.
QList<QByteArray> withoutVendorPrefix(const QByteArray &id)
{
    QList<QByteArray> out;
    if (!id.startsWith('/'))
        return out;
    for (qsizetype slash = id.indexOf('/'); slash >= 0; slash = id.indexOf('/', slash + 1))
        if (slash + 1 < id.size())
            out.append(id.mid(slash + 1));
    return out;
}

} // namespace

QByteArray TimeZoneNames::ianaId(const QByteArray &tzid, const IsKnown &isKnown)
{
    const QByteArray name = tzid.trimmed();
    if (name.isEmpty())
        return {};
    QList<QByteArray> candidates{name};
    candidates += withoutVendorPrefix(name);
    candidates += fromWindowsId(name);
    candidates += fromWindowsId(withoutCopyNumber(name));
    candidates += fromDisplayLabel(name);
    for (const QByteArray &candidate : std::as_const(candidates))
        if (isKnown(candidate))
            return candidate;
    return {};
}
