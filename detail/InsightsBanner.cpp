/*
 * Turns a meeting's insights status and stored error into a banner with a title, an optional body
 * and a retry button. The texts are read once, at construction, so a later change to the meeting
 * does not reach a banner that already exists.
 */
#include "detail/InsightsBanner.h"

#include <QAbstractButton>

InsightsBanner::InsightsBanner(const Meeting &meeting, std::function<void()> onRetry, QWidget *parent)
    : NotesBanner(Content{.symbol = QStringLiteral("exclamationmark.triangle.fill"),
                          .symbolSize = 14,
                          .symbolTint = PLColorToken::warn,
                          .symbolTopPadding = 1,
                          .title = titleFor(meeting),
                          .titleFont = titleFont(),
                          .body = bodyFor(meeting),
                          .buttonText = QStringLiteral("Try Again"),
                          .buttonPlace = ButtonPlace::trailing},
                  Look{.fill = PLColorToken::warn,
                       .fillOpacity = 0.10,
                       .border = PLColorToken::warn,
                       .borderOpacity = 0.25},
                  parent)
{
    setObjectName(QStringLiteral("insightsBanner"));
    connect(button(), &QAbstractButton::clicked, this, [retry = std::move(onRetry)] {
        // Calling an empty std::function would throw, so a banner made without a callback ignores
        // the click.
        if (retry)
            retry();
    });
}

QString InsightsBanner::titleFor(const Meeting &meeting)
{
    // Every status other than skipped gets the failure title.
    return meeting.insightsStatus == InsightsStatus::skipped ? QStringLiteral("Insights unavailable")
                                                             : QStringLiteral("Couldn’t generate insights");
}

std::optional<QString> InsightsBanner::bodyFor(const Meeting &meeting)
{
    // Missing and empty errors are treated alike, so the banner gets no body at all instead of a
    // blank one.
    if (!meeting.insightsError || meeting.insightsError->isEmpty())
        return std::nullopt;
    return *meeting.insightsError;
}
