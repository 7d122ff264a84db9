#pragma once

#include <QString>

class AppSettings;

// The Privacy page's opening lines, true for the engines chosen now: a
// cloud notes engine (or an Ollama server on another machine) receives the
// transcripts, and the page says so.
namespace PrivacySummary {

QString text(const AppSettings &settings);

} // namespace PrivacySummary
