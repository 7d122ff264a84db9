// Renders every registered screen state, light and dark, to PNG files:
//
//     render_screens [output-dir] [name-filter]   (default: docs/screens, all)
//
// The filter keeps states whose "<screen>-<state>" contains it. Runs under
// QT_QPA_PLATFORM=offscreen; scripts/screenshot calls it with the real fonts.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QWidget>

#include "app/design/PLPlurals.h"
#include "app/design/PLAppearance.h"
#include "app/design/PLPalette.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"

namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool render(const ScreenState &entry, PLAppearance::Scheme scheme, const QDir &dir)
{
    const QString name = entry.screen + QLatin1Char('-') + entry.state
        + (scheme == PLAppearance::Scheme::Dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
    ScreenStage stage;
    QWidget *widget = entry.make(stage);
    if (!widget) {
        QTextStream(stderr) << "no widget for " << name << '\n';
        return false;
    }
    widget->resize(entry.size);
    widget->show();
    settle(150);
    QWidget *target = widget;
    if (entry.prepare) {
        if (QWidget *other = entry.prepare(widget, stage))
            target = other;
        settle(150);
    }
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = target->grab().save(path);
    QTextStream(ok ? stdout : stderr) << (ok ? "wrote " : "could not write ") << path << '\n';
    if (target != widget)
        target->close();
    delete widget;
    settle(20);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PLPlurals::install();
    PLPalette::applyToApplication();
    const QStringList args = app.arguments();
    const QDir dir(args.size() > 1 ? args.at(1) : QStringLiteral("docs/screens"));
    const QString filter = args.size() > 2 ? args.at(2) : QString();
    QDir().mkpath(dir.path());
    bool ok = true;
    int count = 0;
    for (const auto scheme : {PLAppearance::Scheme::Light, PLAppearance::Scheme::Dark}) {
        PLAppearance::instance().setOverride(scheme);
        for (const ScreenState &entry : ScreenCatalog::all()) {
            if (!filter.isEmpty() && !QString(entry.screen + QLatin1Char('-') + entry.state).contains(filter))
                continue;
            ok &= render(entry, scheme, dir);
            ++count;
        }
    }
    QTextStream(stdout) << count << " pictures\n";
    return ok ? 0 : 1;
}
