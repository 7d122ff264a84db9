#include "design/PLPlurals.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

// Plural source text -> its singular.
const QHash<QByteArray, QString> &singulars()
{
    static const QHash<QByteArray, QString> table{
        {"%n speakers", QStringLiteral("%n speaker")},
        {"%n more speakers", QStringLiteral("%n more speaker")},
        {"%n lines", QStringLiteral("%n line")},
        {"%n models", QStringLiteral("%n model")},
    };
    return table;
}

} // namespace

void PLPlurals::install()
{
    static QPointer<PLPlurals> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new PLPlurals(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QString PLPlurals::translate(const char *, const char *sourceText, const char *, int n) const
{
    if (n != 1 || !sourceText)
        return {};
    return singulars().value(QByteArray(sourceText));
}

namespace {
// Every program and test that shows these texts has them right from its start.
void installAtStartup()
{
    PLPlurals::install();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(installAtStartup)
