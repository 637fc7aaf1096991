// Times the video-selection walk over a generated tree of 100,000 files in
// 5,000 folders against `find` on the same tree.
//   build/bench/folder_walk [FILES] [FOLDERS]
#include "media/child_process.h"
#include "media/file_selection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korva;

namespace {

// Returns the middle value after sorting a copy; with the five rounds used here that is the third
// smallest. The input must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 5000;
    QTemporaryDir dir;
    const QString root = dir.filePath("tree");
    const char* exts[] = {".mp4", ".mkv", ".txt", ".srt", ".jpg"};
    // Folders nest a few levels deep, files spread evenly.
    for (int f = 0; f < folders; ++f) {
        // The remainders spread the folders over ten top branches: folder 1234 becomes
        // a4/b34/c1234.
        const QString folder = QStringLiteral("%1/a%2/b%3/c%4").arg(root).arg(f % 10).arg(f % 100).arg(f);
        QDir().mkpath(folder);
        // Stepping by the folder count gives each file number to exactly one folder. With the
        // defaults, folder 7 gets files 7, 5007 and so on up to 95007, 20 in all, each ending in
        // .txt because 5,000 is a multiple of 5.
        for (int i = f; i < files; i += folders) {
            // Opening for writing is enough to create an empty file, and the destructor closes it
            // before the next one.
            QFile file(QStringLiteral("%1/file%2%3").arg(folder).arg(i).arg(exts[i % 5]));
            file.open(QIODevice::WriteOnly);
        }
    }
    std::printf("tree: %d files in %d folders\n", files, folders);

    std::vector<double> ours, find;
    int found = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        found = find_videos(root, {"converted"}, {"sample", "converted"}).size();
        ours.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const ChildResult r = run_child("find", {root, "-type", "f"});
        find.push_back(t.nsecsElapsed() / 1e6);
        if (!r.ok())
            return 1;
    }
    const double a = median(ours), b = median(find);
    std::printf("walk: %.1f ms (%d videos), find: %.1f ms, ratio %.2f (goal: at most 1.5)\n", a, found, b, a / b);
    return 0;
}
