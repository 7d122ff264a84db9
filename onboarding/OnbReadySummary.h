#pragma once

#include <QList>
#include <QString>

#include "speech/ModelDownloadStatus.h"

class OnboardingState;

// What the ready step sums up: one row per thing the setup looked at, with
// whether it is actually ready (only those get the check mark).
namespace OnbReadySummary {

struct Row {
    QString symbol;
    QString label;
    QString value;
    bool ready = false;
    bool operator==(const Row &) const = default;
};

// `transcription`: the download status of the chosen speech model.
QList<Row> rows(const OnboardingState &state, const ModelDownloadStatus &transcription);

} // namespace OnbReadySummary
