/*
 * Fills a notes banner with a fixed look and content in which just the provider name varies; it is
 * put into the title once, at construction.
 */
#include "detail/CloudNotesIndicator.h"

#include "design/MenuFont.h"

CloudNotesIndicator::CloudNotesIndicator(const QString &providerName, QWidget *parent)
    : NotesBanner(Content{.symbol = QStringLiteral("cloud"),
                          .symbolSize = 11,
                          .symbolTint = PLColorToken::ink3,
                          .title = textFor(providerName),
                          .titleFont = MenuFont::system(11),
                          .titleColor = PLColorToken::ink3Text,
                          .rowSpacing = 6,
                          .margins = {12, 6, 12, 6},
                          .centred = true},
                  Look{.fill = PLColorToken::bgSunken, .radius = 6}, parent)
{
    setObjectName(QStringLiteral("cloudNotesIndicator"));
}

// Static, so the constructor can call it while the base class has yet to be built.
QString CloudNotesIndicator::textFor(const QString &providerName)
{
    return QStringLiteral("Notes generated in the cloud · ") + providerName;
}
