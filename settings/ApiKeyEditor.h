#pragma once

#include <QObject>
#include <QString>

class AppSettings;
class DelayScheduler;

// The edits of one cloud API key between its masked field and the keyring.
// Typing does not reach the keyring at each keystroke: the text is stored
// when editing finishes, or after a short pause in typing. A store that
// fails leaves `error` set (and the settings count no save, so no "Saved").
class ApiKeyEditor : public QObject
{
    Q_OBJECT

public:
    enum class Key { openAI, anthropic };

    static constexpr int kCommitPauseMilliseconds = 800;

    ApiKeyEditor(AppSettings &settings, DelayScheduler &scheduler, QObject *parent = nullptr);

    Key key() const { return m_key; }
    // Switching keys stores what was typed for the previous one first.
    void setKey(Key key);

    // What the field holds: the typed text while it is pending, else the stored key.
    QString text() const;
    bool hasPendingEdit() const { return m_pending; }
    // Why the last store failed; empty after a success.
    QString error() const { return m_error; }

    // The field's text changed (typing, paste, clearing).
    void edit(const QString &text);
    // Editing finished, or the key is about to be used: stores a pending edit now.
    void commit();

Q_SIGNALS:
    void textChanged();
    void errorChanged();

private:
    QString stored() const;
    void setError(const QString &error);

    AppSettings &m_settings;
    DelayScheduler &m_scheduler;
    Key m_key = Key::openAI;
    QString m_text;
    bool m_pending = false;
    quint64 m_generation = 0;
    QString m_error;
};
