#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// Puts an "xdg-open" first on PATH that records what it was asked to open
// (one line per call) instead of starting a browser or mail program, so tests
// see exactly what the desktop would have been handed. PATH is restored when
// the object goes away.
class FakeOpener {
public:
    FakeOpener();
    ~FakeOpener();

    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    // Everything opened so far, oldest first.
    QStringList opened() const;
    // Waits up to `timeoutMs` for at least `count` calls (the opener runs detached).
    bool waitForOpened(int count = 1, int timeoutMs = 10000) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};
