#pragma once

#include <QString>
#include <QStringList>
#include <QtTest>

// The test executables share one main (tests/TestRunnerMain.cpp). Every test
// class registers itself under its own name in place of QTEST_MAIN, and the
// runner runs the class named by the first argument, each in a process of its
// own. That lets the batched build link a folder's tests into one executable;
// with a single class linked in, the name may be left out.
namespace TestMain {

// Runs one test class as a main function would, with the arguments after its name.
using Run = int (*)(int argc, char *argv[]);

struct Registration {
    Registration(const char *name, Run run);
};

// The registered class this process runs.
QString currentClass();
// The arguments that make this executable run the current class again with
// `arguments`: for a test that starts itself as a child process.
QStringList childArguments(const QStringList &arguments);

// The runner's main: runs the class named first, else the only one linked in.
int runNamed(int argc, char *argv[]);

} // namespace TestMain

#define BREVICANTO_TEST_RUN_(TestObject, ...)                                                        \
    static int brevicantoRun##TestObject(int argc, char *argv[])                                     \
    {                                                                                                \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                           \
        __VA_ARGS__                                                                                  \
        TestObject tc;                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                        \
    }                                                                                                \
    static const TestMain::Registration brevicantoRegistration##TestObject(#TestObject, &brevicantoRun##TestObject);

// QTEST_MAIN: the application type follows the Qt modules the test links.
#define BREVICANTO_TEST_MAIN(TestObject) BREVICANTO_TEST_RUN_(TestObject, QTEST_MAIN_SETUP())
// QTEST_GUILESS_MAIN: a QCoreApplication.
#define BREVICANTO_TEST_GUILESS_MAIN(TestObject) BREVICANTO_TEST_RUN_(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
// A test class with a main of its own: `run` makes the application and runs the class.
#define BREVICANTO_TEST_CUSTOM_MAIN(TestObject, run) \
    static const TestMain::Registration brevicantoRegistration##TestObject(#TestObject, run);
