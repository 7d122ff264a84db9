#pragma once

#include <QList>
#include <QString>

class AppSettings;

// The Privacy page's preview of the daily usage event: built from the very
// body the statistics client would send, so every field sent has a row.
namespace UsagePreview {

struct Row {
    QString label;
    QString value;
    bool operator==(const Row &) const = default;
};

QList<Row> rows(const AppSettings &settings);

} // namespace UsagePreview
