#include "support/TestMain.h"
#include "support/TestServices.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, TestMain::Run> &registered()
{
    static std::map<std::string, TestMain::Run> classes;
    return classes;
}

QString &current()
{
    static QString name;
    return name;
}

} // namespace

namespace TestMain {

Registration::Registration(const char *name, Run run)
{
    registered().emplace(name, run);
}

QString currentClass()
{
    return current();
}

QStringList childArguments(const QStringList &arguments)
{
    return QStringList{current()} + arguments;
}

int runNamed(int argc, char *argv[])
{
    const auto &classes = registered();
    auto chosen = classes.end();
    if (argc > 1)
        chosen = classes.find(argv[1]);
    if (chosen != classes.end()) {
        // QtTest would read the name as a test function's.
        for (int i = 1; i < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    } else if (classes.size() == 1) {
        chosen = classes.begin();
    } else {
        std::fprintf(stderr, "usage: %s <test class> [QtTest arguments]\ntest classes:\n", argv[0]);
        for (const auto &[name, run] : classes)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    current() = QString::fromStdString(chosen->first);
    TestServices::chooseSoundServer();
    // Named after the class, as its own executable would be: tests that share
    // an executable still get the application's folders and settings of their own.
    QCoreApplication::setApplicationName(current());
    return chosen->second(argc, argv);
}

} // namespace TestMain
