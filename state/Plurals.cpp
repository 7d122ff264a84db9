/*
 * Gives counted English texts their singular through a Qt translator, which answers from a table
 * when the count is one. For another count, or a text not in the table, it returns a null string
 * and Qt falls back to the source text. The translator needs an application object as its parent,
 * so it is installed by the startup hook or, failing that, by a call of counted(). Qt itself puts
 * the number in place of %n afterwards.
 */
#include "state/Plurals.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

// Plural source text -> its singular.
const QHash<QByteArray, QString> &singulars()
{
    // The keys must equal the source texts byte for byte; a text changed where it is used but not
    // here would read "1 speakers" for one.
    static const QHash<QByteArray, QString> table{
        {"%n speakers", QStringLiteral("%n speaker")},
        {"%n more speakers", QStringLiteral("%n more speaker")},
        {"%n lines", QStringLiteral("%n line")},
        {"%n models", QStringLiteral("%n model")},
        {"%n people", QStringLiteral("%n person")},
        {"%n records in %1 held damaged text; it was taken from its backup copy %2.",
         QStringLiteral("%n record in %1 held damaged text; it was taken from its backup copy %2.")},
        {"%n records in %1 could not be read and were taken from its backup copy %2.",
         QStringLiteral("%n record in %1 could not be read and was taken from its backup copy %2.")},
        {"%n meetings had their state repaired from %1; they keep their transcript, speaker names and notes, and "
         "Re-transcribe transcribes them again.",
         QStringLiteral("%n meeting had its state repaired from %1; it keeps its transcript, speaker names and notes, "
                        "and Re-transcribe transcribes it again.")},
        {"%n records in %1 could not be read and were left out.",
         QStringLiteral("%n record in %1 could not be read and was left out.")},
        {"%n records in %1 could not be read and were left out; they are kept in %2.",
         QStringLiteral("%n record in %1 could not be read and was left out; it is kept in %2.")},
    };
    return table;
}

} // namespace

void Plurals::install()
{
    // The pointer goes back to null when the application deletes its child, so a later application
    // object in the same process gets a translator of its own.
    static QPointer<Plurals> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Plurals(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QString Plurals::counted(const char *text, int n)
{
    install();
    return QCoreApplication::translate("Plurals", text, nullptr, n);
}

QString Plurals::translate(const char *, const char *sourceText, const char *, int n) const
{
    // The context is ignored, so a text gets its singular from whichever class asks for it. A tr()
    // without a count arrives with n = -1 and is left alone, as are 0 and 5.
    if (n != 1 || !sourceText)
        return {};
    return singulars().value(QByteArray(sourceText));
}

namespace {
// Every program and test that shows these texts has them right from its start.
void installAtStartup()
{
    Plurals::install();
}
} // namespace
// Qt calls the function while the application object is being constructed, when instance() is
// already set, so install() finds its parent.
Q_COREAPP_STARTUP_FUNCTION(installAtStartup)
