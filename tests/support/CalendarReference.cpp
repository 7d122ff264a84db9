#include "support/CalendarReference.h"

#include <QFile>
#include <QProcess>

ReferenceCalendar ReferenceCalendar::generate(const QString &dir, const QString &shape, int seed, const QDate &today,
                                              const QStringList &arguments)
{
    ReferenceCalendar out;
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{qEnvironmentVariable("BREVICANTO_SOURCE_DIR") + QStringLiteral("/tests/platform/calendar_reference.py"),
                             QStringLiteral("--shape"), shape, QStringLiteral("--seed"), QString::number(seed),
                             QStringLiteral("--today"), today.toString(Qt::ISODate), QStringLiteral("--out"), dir}
                     + arguments);
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        out.failure = QStringLiteral("the generator failed: ") + QString::fromUtf8(python.readAll());
        return out;
    }
    const QString base = dir + QStringLiteral("/%1-%2").arg(shape).arg(seed);
    out.path = base + QStringLiteral(".ics");
    QFile calendar(out.path);
    QFile expected(base + QStringLiteral(".expected"));
    if (!calendar.open(QIODevice::ReadOnly) || !expected.open(QIODevice::ReadOnly)) {
        out.failure = QStringLiteral("the generator wrote nothing");
        return out;
    }
    out.calendar = calendar.readAll();
    for (const QByteArray &line : expected.readAll().split('\n'))
        if (!line.isEmpty())
            out.entries.append(QString::fromUtf8(line).split(u'\t'));
    return out;
}
