/*
 * Buffers typing in m_text with m_pending set; text() prefers that buffer to the stored key.
 * edit() fills it and schedules commit(), which passes it to the settings and records any failure.
 */
#include "settings/ApiKeyEditor.h"

#include "model/AppSettings.h"
#include "settings/DelayScheduler.h"

ApiKeyEditor::ApiKeyEditor(AppSettings &settings, DelayScheduler &scheduler, QObject *parent)
    : QObject(parent), m_settings(settings), m_scheduler(scheduler)
{
    // A pending edit hides the stored key, so a change in the store is not announced meanwhile.
    connect(&m_settings, &AppSettings::openAIAPIKeyChanged, this, [this] {
        if (!m_pending && m_key == Key::openAI)
            Q_EMIT textChanged();
    });
    connect(&m_settings, &AppSettings::anthropicAPIKeyChanged, this, [this] {
        if (!m_pending && m_key == Key::anthropic)
            Q_EMIT textChanged();
    });
}

void ApiKeyEditor::setKey(Key key)
{
    if (m_key == key)
        return;
    // Must precede the change of m_key, by which commit() picks the setter.
    commit();
    m_key = key;
    setError({});
    Q_EMIT textChanged();
}

QString ApiKeyEditor::text() const
{
    return m_pending ? m_text : stored();
}

void ApiKeyEditor::edit(const QString &text)
{
    if (text == this->text())
        return;
    m_text = text;
    m_pending = true;
    // Typing three times schedules three calls, but only the last still matches m_generation and
    // commits.
    const quint64 generation = ++m_generation;
    m_scheduler.schedule(kCommitPauseMilliseconds, this, [this, generation] {
        if (generation == m_generation)
            commit();
    });
    Q_EMIT textChanged();
}

void ApiKeyEditor::commit()
{
    if (!m_pending)
        return;
    m_pending = false;
    ++m_generation;
    const QString value = m_text;
    m_text.clear();
    // The store is synchronous: a failure is reported during the call.
    QString failure;
    const auto connection = connect(&m_settings, &AppSettings::saveFailed, this,
                                    [&failure](const QString &message) { failure = message; });
    if (m_key == Key::openAI)
        m_settings.setOpenAIAPIKey(value);
    else
        m_settings.setAnthropicAPIKey(value);
    // The lambda refers to a local variable, so it must not outlive this call.
    disconnect(connection);
    setError(failure);
    Q_EMIT textChanged();
}

QString ApiKeyEditor::stored() const
{
    return m_key == Key::openAI ? m_settings.openAIAPIKey() : m_settings.anthropicAPIKey();
}

void ApiKeyEditor::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}
