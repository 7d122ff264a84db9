#include "design/PLFont.h"

#include <QDir>
#include <QFile>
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
// The build's copies of Inter and DejaVu Sans Mono without pictographs, and
// DejaVu Sans's symbol blocks (design/fonts/derive_text_faces.py).
const QString kInterCopy = QStringLiteral("Brevicanto Inter");
const QString kMonoCopy = QStringLiteral("Brevicanto DejaVu Sans Mono");
const QString kSymbols = QStringLiteral("Brevicanto Symbols");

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
    if (containsFamily(installedFamilies, kInterCopy)) {
        families.interAvailable = true;
        families.interFamily = kInterCopy;
    } else {
        families.interAvailable = containsFamily(installedFamilies, kInter);
    }
    families.serifFamily = resolveSerifFamily(installedFamilies);
    if (containsFamily(installedFamilies, kMonoCopy))
        families.monoFamily = kMonoCopy;
    else if (containsFamily(installedFamilies, kMono))
        families.monoFamily = kMono;
    if (containsFamily(installedFamilies, kSymbols))
        families.symbolsFamily = kSymbols;
    if (containsFamily(installedFamilies, kEmoji))
        families.emojiFamily = kEmoji;
    return families;
}

namespace {

QStringList derivedFacesDirs()
{
    QStringList dirs;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        dirs << appDir + QStringLiteral("/fonts") << appDir + QStringLiteral("/../share/brevicanto/fonts");
    }
#ifdef BREVICANTO_FACES_DIR
    // Tests and tools run from their own folders of the build tree.
    dirs << QStringLiteral(BREVICANTO_FACES_DIR);
#endif
    return dirs;
}

// Adds the build's derived faces listed in the first of `dirs` that has them
// ("faces.txt").
void addDerivedFaces(const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        QFile listing(dir + QStringLiteral("/faces.txt"));
        if (!listing.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList names = QString::fromUtf8(listing.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &name : names) {
            if (QFontDatabase::addApplicationFont(QDir(dir).filePath(name.trimmed())) < 0)
                qCWarning(lcPLFont) << "could not load" << name << "from" << dir;
        }
        return;
    }
    qCWarning(lcPLFont) << "no derived text faces in" << dirs << "- emoji may draw as outlines";
}

} // namespace

const PLFont::Families &PLFont::installed()
{
    static const Families families = [] {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            addDerivedFaces(derivedFacesDirs());
        const Families found = resolve(QFontDatabase::families());
        qCDebug(lcPLFont) << "sans:" << (found.interAvailable ? found.interFamily : QStringLiteral("(system font)"))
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
        font = families.interAvailable ? QFont(families.interFamily) : systemFont(QFontDatabase::GeneralFont);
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
    // Sans, Noto Sans Symbols2) answer first for many of them. Symbols the
    // face lacks (arrows, shapes) come from the symbol face before it, so
    // they stay text rather than turn into colour buttons.
    QStringList chain{font.family()};
    if (families.symbolsFamily)
        chain << *families.symbolsFamily;
    if (families.emojiFamily)
        chain << *families.emojiFamily;
    if (chain.size() > 1)
        font.setFamilies(chain);
    font.setPointSizeF(pointSizeFor(size));
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}
