#pragma once

#include <QString>

// The web pages the onboarding points to, and how it opens them.
namespace OnbWebLinks {

inline const QString kOllamaDownload = QStringLiteral("https://ollama.com/download");
inline const QString kClaudeDownload = QStringLiteral("https://claude.ai/download");
// The application's privacy policy.
QString privacyPolicy();

// Opens an address in the default browser; a text that is no web address does nothing.
void open(const QString &address);

} // namespace OnbWebLinks
