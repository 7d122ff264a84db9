/*
 * Builds a model's download texts from its entry in DownloadableModels::facts() and turns a
 * progress fraction into a percentage.
 */
#include "design/ModelDownloadTexts.h"

#include <cmath>

namespace ModelDownloadTexts {

QString title(DownloadableModel model)
{
    return DownloadableModels::facts(model).title.toString();
}

QString kind(DownloadableModel model)
{
    return DownloadableModels::facts(model).kind.toString();
}

QString size(DownloadableModel model)
{
    return DownloadableModels::facts(model).size.toString();
}

QString subtitle(DownloadableModel model)
{
    return kind(model) + QStringLiteral(" \u00b7 ") + size(model);
}

QString progressText(double progress)
{
    // Negated rather than written as <= 0, so that NaN also lands here.
    if (!(progress > 0))
        return QStringLiteral("Preparing...");
    // Truncated so that 0.999 still reads 99%, not 100%.
    return QString::number(qint64(std::trunc(progress * 100))) + QLatin1Char('%');
}

} // namespace ModelDownloadTexts
