// What a watch's whole look costs on a large tree: 100,000 videos in 5,000
// folders, every one already in the ledger, ten of them changed since. Prints
// the time of a look (walking the tree, each file's identity and times, the
// ledger's verdict), how many it finds to encode, and the memory it holds.
//   build/bench/watch_rescan [FOLDERS] [FILES_PER_FOLDER]
#include "core/app_context.h"
#include "encode/batch_run.h"
#include "encode/watch_ledger.h"
#include "media/file_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace korva;

namespace {

long rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// One look: the videos beneath `root` that the ledger wants.
int look(const AppContext& ctx, const QString& root, const WatchLedger& ledger)
{
    int wanted = 0;
    for (const QString& video : folder_run_files(ctx, root)) {
        const QString path = QDir::cleanPath(video);
        const std::optional<FileStamp> stamp = entry_stamp(path);
        if (stamp && ledger.wanted(path, *stamp, 2))
            ++wanted;
    }
    return wanted;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int per_folder = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("library"));
    AppContext ctx(QStringLiteral("Linux"));
    ctx.logger.set_debug_console(nullptr);

    QElapsedTimer timer;
    timer.start();
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/show %2/season %3").arg(root).arg(f / 50).arg(f % 50);
        QDir().mkpath(folder);
        for (int i = 0; i < per_folder; ++i) {
            QFile file(QStringLiteral("%1/episode %2.mkv").arg(folder).arg(i));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
    std::printf("made %d files in %d folders in %.1f s\n", folders * per_folder, folders, timer.elapsed() / 1000.0);

    WatchLedger ledger;
    const long before = rss_kb();
    for (const QString& video : folder_run_files(ctx, root)) {
        const QString path = QDir::cleanPath(video);
        ledger.record(path, *entry_stamp(path), Outcome::Done, path + QStringLiteral(".out.mp4"));
    }
    const long with_ledger = rss_kb();
    for (int f = 0; f < 10; ++f) {
        QFile file(QStringLiteral("%1/show %2/season %3/episode 0.mkv").arg(root).arg(f * 7 / 50).arg(f * 7 % 50));
        file.open(QIODevice::Append);
        file.write("more");
    }
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        const int wanted = look(ctx, root, ledger);
        std::printf("look %d: %.2f s, %d files to encode (10 changed)\n", round + 1, timer.elapsed() / 1000.0, wanted);
    }
    std::printf("memory: %ld MB for the ledger of %d files, %ld MB in all after the looks\n",
                (with_ledger - before) / 1024, ledger.size(), rss_kb() / 1024);
    return 0;
}
