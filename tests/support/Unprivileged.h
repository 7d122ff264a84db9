#pragma once

#include <QString>

// Permission checks do not apply to root, so tests that need a folder or file
// the program may not touch run with the effective ids of "nobody" while this
// object lives. `ownedPath` (a fresh temporary folder) and everything in it is
// handed to nobody first.
// Without root the ids stay as they are.
class Unprivileged
{
public:
    explicit Unprivileged(const QString &ownedPath);
    ~Unprivileged();
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

    // False when running as root and the switch failed.
    bool ok() const { return m_ok; }

    // A QTemporaryDir template in a folder nobody can reach: a sandbox may keep
    // the system's temporary folder its owner's alone, and then nothing made
    // under it can be handed to nobody.
    static QString temporaryDirTemplate();

private:
    bool m_switched = false;
    bool m_ok = true;
};
