#include "design/PLFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcPLFont, "PLFont")

namespace {

const QString kInter = QStringLiteral("Inter");
const QString kMono = QStringLiteral("DejaVu Sans Mono");
const QString kEmoji = QStringLiteral("Noto Color Emoji");

bool containsFamily(const QStringList &families, const QString &name)
{
    return families.contains(name, Qt::CaseInsensitive);
}

QFont systemFont(QFontDatabase::SystemFont which)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QFontDatabase::systemFont(which);
    return QFont();
}

} // namespace

QStringList PLFont::serifCandidates()
{
    // The design's preferred text faces first, then the serif faces Debian ships.
    return {QStringLiteral("Source Serif 4"), QStringLiteral("Source Serif Pro"), QStringLiteral("Iowan Old Style"),
            QStringLiteral("Georgia"), QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif")};
}

std::optional<QString> PLFont::resolveSerifFamily(const QStringList &installedFamilies)
{
    for (const QString &name : serifCandidates()) {
        if (containsFamily(installedFamilies, name))
            return name;
    }
    return std::nullopt;
}

PLFont::Families PLFont::resolve(const QStringList &installedFamilies)
{
    Families families;
    families.interAvailable = containsFamily(installedFamilies, kInter);
    families.serifFamily = resolveSerifFamily(installedFamilies);
    if (containsFamily(installedFamilies, kMono))
        families.monoFamily = kMono;
    if (containsFamily(installedFamilies, kEmoji))
        families.emojiFamily = kEmoji;
    return families;
}

const PLFont::Families &PLFont::installed()
{
    static const Families families = [] {
        const Families found = resolve(QFontDatabase::families());
        qCDebug(lcPLFont) << "Inter installed:" << found.interAvailable
                          << "serif:" << found.serifFamily.value_or(QStringLiteral("(system serif)"))
                          << "mono:" << found.monoFamily.value_or(QStringLiteral("(system fixed font)"));
        return found;
    }();
    return families;
}

namespace {

qreal logicalDpi()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return 96.0;
}

} // namespace

qreal PLFont::pointSizeFor(qreal designPoints)
{
    // QFont's point sizes scale with the logical DPI; its pixel sizes are whole
    // numbers. A point size keeps the fractional request in the font.
    return designPoints * 72.0 / logicalDpi();
}

qreal PLFont::designSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont PLFont::make(PLFontFamily family, qreal size, QFont::Weight weight)
{
    return make(family, size, weight, installed());
}

QFont PLFont::make(PLFontFamily family, qreal size, QFont::Weight weight, const Families &families)
{
    QFont font;
    switch (family) {
    case PLFontFamily::Sans:
        font = families.interAvailable ? QFont(kInter) : systemFont(QFontDatabase::GeneralFont);
        break;
    case PLFontFamily::Serif:
        if (families.serifFamily) {
            font = QFont(*families.serifFamily);
        } else {
            font = QFont(QStringLiteral("serif"));
            font.setStyleHint(QFont::Serif);
        }
        break;
    case PLFontFamily::Mono:
        font = families.monoFamily ? QFont(*families.monoFamily) : systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::TypeWriter);
        break;
    }
    // Emoji come from the colour emoji font right after the text face: left
    // to fontconfig's fallback order, faces with black outline emoji (DejaVu
    // Sans, Noto Sans Symbols2) answer first for many of them.
    if (families.emojiFamily)
        font.setFamilies({font.family(), *families.emojiFamily});
    font.setPointSizeF(pointSizeFor(size));
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}
