/*
 * Keeps text secrets by account in a SecretStore under one service name, and moves older copies
 * out of the settings. read() gives no value for an absent, failed or undecodable entry, and fills
 * `error` only for a failed lookup. migrate() builds on read() and save(), and returns the older
 * key even when saving it failed.
 */
#include "model/KeychainStore.h"

#include <QStringDecoder>

#include "platform/AppIdentity.h"
#include "platform/DefaultsStore.h"

KeychainStore::KeychainStore()
    : KeychainStore(QString::fromLatin1(AppIdentity::kIdentifier))
{
}

KeychainStore::KeychainStore(QString service)
    : m_secrets(std::move(service))
{
}

std::optional<QString> KeychainStore::read(const QString &account, QString *error) const
{
    const SecretStore::Lookup found = m_secrets.lookup(account);
    if (found.status == SecretStore::Lookup::Status::Failed && error)
        *error = found.error;
    if (found.status != SecretStore::Lookup::Status::Found)
        return std::nullopt;

    // Stateless makes a sequence cut off at the end an error, instead of input held back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(found.secret);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

KeychainStore::Result KeychainStore::remove(const QString &account) const
{
    const SecretStore::Outcome outcome = m_secrets.remove(account);
    return Result{outcome.ok, outcome.error};
}

KeychainStore::Result KeychainStore::save(const QString &text, const QString &account) const
{
    // An empty text removes the entry, so save() never stores an empty secret.
    if (text.isEmpty())
        return remove(account);
    const SecretStore::Outcome outcome = m_secrets.store(account, text.toUtf8());
    return Result{outcome.ok, outcome.error};
}

std::optional<QString> KeychainStore::migrate(const QString &account, const QString &legacyKey,
                                              DefaultsStore &defaults, QString *error) const
{
    if (const std::optional<QString> stored = read(account, error); stored && !stored->isEmpty()) {
        // The keyring already holds a key: a plain-text copy left in an older
        // settings file has nothing more to give and must not stay on disk.
        if (defaults.stringValue(legacyKey))
            defaults.remove(legacyKey);
        return stored;
    }

    const std::optional<QString> legacy = defaults.stringValue(legacyKey);
    if (!legacy || legacy->isEmpty())
        return std::nullopt;

    // The older copy is removed only after the save succeeded. On failure it stays, so a later
    // call can try again.
    const Result saved = save(*legacy, account);
    if (saved)
        defaults.remove(legacyKey);
    else if (error)
        *error = saved.error;
    return legacy;
}
