// Times the check that no process holds a file open for writing over 10,000
// files: through a lease (the usual way) and through the look at every
// process's open files in /proc (where no lease can be taken).
//   build/bench/writer_check [FILES]
#include "media/writer_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace korva;

namespace {

int process_count()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int count = 0;
    for (const QString& entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        count += number ? 1 : 0;
    }
    return count;
}

int open_file_count()
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        count += static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(entry)).entryList(QDir::System).size());
    return count;
}

struct Round {
    double ms = 0;
    int none = 0, writing = 0, unknown = 0;
    QString reason;
};

Round time_check(const QStringList& files, WriterState (*check)(const QString&, QString*))
{
    Round round;
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        QString reason;
        switch (check(file, &reason)) {
        case WriterState::None: round.none += 1; break;
        case WriterState::Writing: round.writing += 1; break;
        case WriterState::Unknown:
            round.unknown += 1;
            round.reason = reason;
            break;
        }
    }
    round.ms = timer.nsecsElapsed() / 1e6;
    return round;
}

void print(const char* name, const Round& round, qsizetype files)
{
    std::printf("%-12s %9.1f ms total, %8.1f us per file (none %d, writing %d, unknown %d)%s%s\n", name, round.ms,
                round.ms * 1000 / files, round.none, round.writing, round.unknown, round.reason.isEmpty() ? "" : ": ",
                qPrintable(round.reason));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return 1;
        // Run as root, the files go to another user, as a user's library would be: root's own
        // processes whose open files cannot be looked at then do not make every answer unknown.
        if (::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            return 1;
        files << path;
    }
    std::printf("%d files; /proc holds %d processes with %d open files\n", count, process_count(), open_file_count());

    print("lease", time_check(files, writer_state), files.size());
    print("/proc scan", time_check(files, writer_state_fallback), files.size());
    return 0;
}
