#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "app/BrevicantoApp.h"
#include "app/SingleInstance.h"
#include "design/PLSymbol.h"
#include "model/MeetingStore.h"
#include "platform/AppIdentity.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppIdentity::apply();
    // Installed first, so a termination asked for during the start ends the
    // program through the same orderly quit once its event loop runs.
    AppDelegate::handleTerminationSignals();

    // One program per library, decided before anything reads it. The former
    // library folder is moved first: the lock lives in the library's folder.
    MeetingStore::migrateApplicationSupportFolder();
    SingleInstance instance(MeetingStore::baseDirectory());
    switch (instance.claim(QCoreApplication::arguments())) {
    case SingleInstance::Claim::primary:
        break;
    case SingleInstance::Claim::handedOff:
        return 0;
    case SingleInstance::Claim::failed:
        std::fputs("Brevicanto is already running with this library but does not answer.\n", stderr);
        return 1;
    }

    PLSymbol::installIconTheme();

    BrevicantoApp brevicanto(BrevicantoApp::processServices());
    // A second launch brings the running program's window forward.
    QObject::connect(&instance, &SingleInstance::commandLineReceived, &brevicanto, &BrevicantoApp::openMainWindow);
    brevicanto.start();
    const int code = app.exec();
    if (brevicanto.delegate() && brevicanto.delegate()->engineWorkLeftRunning()) {
        // The library is saved; an engine still computes in a step it cannot
        // interrupt. Tearing its libraries down under it would crash, so the
        // process ends here without the exit-time clean-up.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
