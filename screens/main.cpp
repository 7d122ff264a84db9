// Renders every registered screen state, light and dark, to PNG files:
//
//     render_screens [output-dir] [name-filter]   (default: docs/screens, all)
//
// The filter keeps states whose "<screen>-<state>" contains it. With --check
// it writes nothing there: it compares each fresh render with the picture in
// the folder, writes the renders that differ into the --fresh folder and
// fails when any does (the test that keeps docs/screens current). With
// --contrast it writes nothing either: it measures every grey text, and every
// label on a coloured fill, of every render and fails when one reads below
// 4.5:1 (TextContrastAudit). Runs under
// QT_QPA_PLATFORM=offscreen inside scripts/with-test-services, as the test
// does; scripts/screenshot calls it so too.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QWidget>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "design/PLAppearance.h"
#include "design/PLMotion.h"
#include "design/PLPalette.h"
#include "state/Plurals.h"
#include "screens/PictureComparison.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "screens/TextContrastAudit.h"

namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets the event loop run until the stage is ready, then a little longer for
// what its readiness set off (a refresh, a layout).
void settleUntilReady(const ScreenStage &stage)
{
    settle(150);
    if (stage.isReady())
        return;
    QElapsedTimer timer;
    timer.start();
    while (!stage.isReady() && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!stage.isReady())
        QTextStream(stderr) << "the screen was still not ready after two minutes\n";
    settle(150);
}

QString pictureName(const ScreenState &entry, PLAppearance::Scheme scheme)
{
    return entry.screen + QLatin1Char('-') + entry.state
        + (scheme == PLAppearance::Scheme::Dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
}

// The screen state as drawn, or a null image when it has no widget.
// `inspect`, when given, sees the grabbed widget and its picture before the
// widget goes.
QImage render(const ScreenState &entry, const std::function<void(QWidget &, const QImage &)> &inspect = {})
{
    ScreenStage stage;
    QWidget *widget = entry.make(stage);
    if (!widget)
        return {};
    widget->resize(entry.size);
    widget->show();
    settleUntilReady(stage);
    QWidget *target = widget;
    if (entry.prepare) {
        if (QWidget *other = entry.prepare(widget, stage))
            target = other;
        settleUntilReady(stage);
    }
    stage.applyPicturedTexts(*target);
    settle(20); // a changed text lays its row out again
    const QImage picture = target->grab().toImage();
    if (inspect)
        inspect(*target, picture);
    if (target != widget)
        target->close();
    delete widget;
    settle(20);
    return picture;
}

struct Options {
    QDir pictures;
    QString filter;
    bool check = false;
    bool contrast = false;
    QDir fresh;
};

// Measures the grey texts and the labels on fills of one render; the ones
// that read too faint go to `faint`.
bool audit(const QString &name, const ScreenState &entry, QStringList &faint, int &measured)
{
    bool drawn = false;
    render(entry, [&](QWidget &shown, const QImage &picture) {
        drawn = true;
        for (const TextContrastAudit::Finding &finding :
             TextContrastAudit::measure(shown, picture, [] { settle(20); })) {
            ++measured;
            if (finding.ratio < TextContrastAudit::kMinimum)
                faint.append(QStringLiteral("%1 at %2,%3 (%4x%5): %6 %7 on %8: %9:1")
                                 .arg(name)
                                 .arg(finding.area.x())
                                 .arg(finding.area.y())
                                 .arg(finding.area.width())
                                 .arg(finding.area.height())
                                 .arg(finding.token, finding.color, finding.background)
                                 .arg(finding.ratio, 0, 'f', 2));
        }
    });
    if (!drawn)
        QTextStream(stderr) << "no widget for " << name << '\n';
    return drawn;
}

// Writes the picture, or with --check compares it with the committed one.
bool handle(const QString &name, const QImage &picture, const Options &options, QStringList &differing)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (picture.isNull()) {
        err << "no widget for " << name << '\n';
        return false;
    }
    const QString file = name + QStringLiteral(".png");
    if (!options.check) {
        const QString path = options.pictures.filePath(file);
        const bool ok = picture.save(path);
        (ok ? out : err) << (ok ? "wrote " : "could not write ") << path << '\n';
        return ok;
    }
    const QImage committed(options.pictures.filePath(file));
    QString problem;
    if (committed.isNull()) {
        problem = QStringLiteral("no committed picture");
    } else {
        const PictureComparison comparison = PictureComparison::compare(committed, picture);
        if (comparison.matches()) {
            out << "same " << file << '\n';
            return true;
        }
        problem = comparison.describe(committed, picture);
    }
    const QString freshPath = options.fresh.filePath(file);
    picture.save(freshPath);
    differing.append(file + QStringLiteral(": ") + problem + QStringLiteral(" (fresh render: ") + freshPath + QLatin1Char(')'));
    err << "DIFFERS " << differing.constLast() << '\n';
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Plurals::install();
    PLPalette::applyToApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders every screen state, light and dark, to <output-dir>/<screen>-<state>-<light|dark>.png."));
    parser.addHelpOption();
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Write nothing into <output-dir>: compare each fresh render with the picture "
                                                  "there, and fail when any differs."));
    const QCommandLineOption fresh(QStringLiteral("fresh"),
                                   QStringLiteral("With --check, where the renders that differ are written (default: screens-check)."),
                                   QStringLiteral("dir"), QStringLiteral("screens-check"));
    const QCommandLineOption contrast(QStringLiteral("contrast"),
                                      QStringLiteral("Write nothing: measure every grey text and every label on a coloured "
                                                     "fill of every render, and fail when one reads below 4.5:1 "
                                                     "against what it sits on."));
    parser.addOption(check);
    parser.addOption(fresh);
    parser.addOption(contrast);
    parser.addPositionalArgument(QStringLiteral("output-dir"), QStringLiteral("Where the pictures go (default: docs/screens)."),
                                 QStringLiteral("[output-dir]"));
    parser.addPositionalArgument(QStringLiteral("name-filter"),
                                 QStringLiteral("Only the states whose \"<screen>-<state>\" contains it."), QStringLiteral("[name-filter]"));
    parser.process(app); // --help, and unknown options refused, end here
    const QStringList args = parser.positionalArguments();
    if (args.size() > 2) {
        QTextStream(stderr) << "render_screens: too many arguments\n" << parser.helpText();
        return 2;
    }

    Options options;
    options.pictures = QDir(args.value(0, QStringLiteral("docs/screens")));
    options.filter = args.value(1);
    options.check = parser.isSet(check);
    options.contrast = parser.isSet(contrast);
    options.fresh = QDir(parser.value(fresh));
    if (options.check && options.contrast) {
        QTextStream(stderr) << "render_screens: --check and --contrast are runs of their own\n";
        return 2;
    }
    const QDir written = options.check ? options.fresh : options.pictures;
    if (!options.contrast && !QDir().mkpath(written.path())) {
        QTextStream(stderr) << "render_screens: cannot make " << written.path() << '\n';
        return 1;
    }
    if (options.check && !options.pictures.exists()) {
        QTextStream(stderr) << "render_screens: no pictures in " << options.pictures.path() << '\n';
        return 1;
    }
    // The renders that differ are this run's alone.
    if (options.check)
        for (const QString &old : options.fresh.entryList({QStringLiteral("*.png")}, QDir::Files))
            options.fresh.remove(old);

    // One run at a time: the shared folder is the runs' in common.
    QDir().mkpath(ScreenStage::kSharedFolder);
    const int lock = ::open(QFile::encodeName(QDir(ScreenStage::kSharedFolder).filePath(QStringLiteral("lock"))).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        QTextStream(stdout) << "waiting for another render_screens run to end\n" << Qt::flush;
        ::flock(lock, LOCK_EX);
    }

    // Spinners, pulses and transitions drawn at their resting phase: the same
    // picture on every run, on a busy machine or an idle one.
    PLMotion::setAnimationsEnabled(false);
    // A focused field's caret shown steadily, not at whatever point of its blink the grab falls.
    QApplication::setCursorFlashTime(0);
    bool ok = true;
    int count = 0;
    int measured = 0;
    QStringList differing;
    QStringList faint;
    for (const auto scheme : {PLAppearance::Scheme::Light, PLAppearance::Scheme::Dark}) {
        PLAppearance::instance().setOverride(scheme);
        for (const ScreenState &entry : ScreenCatalog::all()) {
            if (!options.filter.isEmpty() && !QString(entry.screen + QLatin1Char('-') + entry.state).contains(options.filter))
                continue;
            const QString name = pictureName(entry, scheme);
            ok &= options.contrast ? audit(name, entry, faint, measured)
                                   : handle(name, render(entry), options, differing);
            ++count;
        }
    }
    QTextStream(stdout) << count << " pictures\n";
    if (options.contrast) {
        QTextStream out(stdout);
        out << measured << " runs of grey text and labels on fills measured, " << faint.size() << " below 4.5:1\n";
        for (const QString &line : std::as_const(faint))
            out << "  " << line << '\n';
        ok &= faint.isEmpty() && measured > 0;
    }
    if (options.check && !differing.isEmpty()) {
        QTextStream err(stderr);
        err << '\n' << differing.size() << " of " << count << " pictures in " << QFileInfo(options.pictures.path()).absoluteFilePath()
            << " differ from a fresh render:\n";
        for (const QString &line : differing)
            err << "  " << line << '\n';
        err << "If the screens changed on purpose, render the pictures again (inside the test services, as this\n"
               "check runs: a player there has a sound server), look at them and commit them:\n"
               "  scripts/with-test-services env QT_QPA_PLATFORM=offscreen build/test/render_screens docs/screens [name-filter]\n";
    }
    return ok ? 0 : 1;
}
