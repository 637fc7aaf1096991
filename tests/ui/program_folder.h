#pragma once

#include "app/my_app.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace korva::test {

// A program folder of its own, so each test's theme files stay apart. ffprobe
// is the real one; ffmpeg is a silent stand-in, which keeps start-up quick
// (the encoder check only warns).
struct ProgramFolder {
    ProgramFolder()
    {
        for (const char* tool : {"ffprobe", "ffplay"})
            QFile::link(QDir(bin_dir()).filePath(tool), dir.filePath(tool));
        write_script(dir.path(), QStringLiteral("ffmpeg"), QStringLiteral("exit 0\n"));
    }
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

// The program started from `folder`, its questions answered by a script.
struct Program {
    explicit Program(const ProgramFolder& folder)
    {
        auto owned = std::make_unique<ScriptedDialogs>();
        dialogs = owned.get();
        app = std::make_unique<MyApp>(&window, folder.path(), std::move(owned));
        window.show();
    }
    ~Program() { app.reset(); }

    MainWindow window;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

}  // namespace korva::test
