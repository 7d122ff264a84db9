#include <QApplication>

#include "app/AppDelegate.h"
#include "app/BrevicantoApp.h"
#include "app/design/PLSymbol.h"
#include "platform/AppIdentity.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppIdentity::apply();
    PLSymbol::installIconTheme();
    AppDelegate::handleTerminationSignals();

    BrevicantoApp brevicanto(BrevicantoApp::processServices());
    brevicanto.start();
    return app.exec();
}
