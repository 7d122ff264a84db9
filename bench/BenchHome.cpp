// Linked into every benchmark: before main, points HOME and the XDG folders
// at a home of the benchmarks' own in the build folder, so that generated
// models and audio (kept between runs) and any settings never land in the
// user's or the shared ~/.cache.
#include <QByteArray>
#include <QDir>

namespace {

const bool kPrivateHome = [] {
    const QByteArray home = BREVICANTO_BENCH_HOME;
    QDir().mkpath(QString::fromUtf8(home));
    qputenv("HOME", home);
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    return true;
}();

} // namespace
