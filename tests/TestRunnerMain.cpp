// The one main of every test executable.
#include "support/TestMain.h"

int main(int argc, char *argv[])
{
    return TestMain::runNamed(argc, argv);
}
