#pragma once
// Leftovers as a killed run leaves them, and a record store of the test's own.
#include "media/child_process.h"
#include "support/loopback_server.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace korva::test {

// The program's records of what it made, kept in a configuration folder of
// the test's own for as long as this lives; children started meanwhile use it too.
struct PrivateRecords {
    QTemporaryDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().toUtf8()};
    // The record files now in the store.
    QStringList records() const;
};

// A run in a child process that makes a partial file (`{"partial", output}`)
// or a work folder (`{"work", parent, name}`) through the program's own code,
// with a few bytes in it, and waits until it is killed outright (SIGKILL).
class CrashingRun {
public:
    explicit CrashingRun(const QStringList& args);
    ~CrashingRun();
    CrashingRun(const CrashingRun&) = delete;
    CrashingRun& operator=(const CrashingRun&) = delete;

    // What it made.
    const QString& path() const { return path_; }
    void crash();
    // What the program said on the way (after crash()).
    QString said() const;

private:
    ChildProcess child_;
    QString path_;
    bool crashed_ = false;
};

}  // namespace korva::test
