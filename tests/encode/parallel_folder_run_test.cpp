// The folder run with several files encoding at once: a folder goes only once
// every file beneath it is done and verified, however the files interleave.
#include "encode/batch_run.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace korva;

TEST(ParallelFolderRun, AFolderIsDeletedOnlyAfterItsLastFileIsDone)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    QDir().mkpath(src + "/show");
    QDir().mkpath(src + "/zoo");
    const QString clip = test::make_clip(dir.path(), "template.mp4", 1.0);
    for (const char* rel : {"show/a.mp4", "show/held.mp4", "zoo/c.mp4"})
        ASSERT_TRUE(QFile::copy(clip, src + "/" + QString(rel)));
    const QString go = dir.filePath("go");
    // Copies the clip as the output; the encode of "held" waits for the test first.
    t.ctx.tools.ffmpeg = test::encode_stand_in(
        dir.path(), "held-ffmpeg",
        QStringLiteral("for last; do :; done\nsrc=\nprev=\nfor a; do [ \"$prev\" = -i ] && [ -z \"$src\" ] && "
                       "src=$a; prev=$a; done\n"
                       "case \"$src\" in *held*) while [ ! -e '%1' ]; do sleep 0.02; done;; esac\n"
                       "cp '%2' \"$last\"\n")
            .arg(go, clip));
    JobSettings& s = t.ctx.settings;
    s.source_folder.set(src);
    s.dest_folder.set(dir.filePath("out"));
    s.delete_original.set(true);
    s.parallel_jobs.set(2);

    std::thread run([&t] { encode_worker(t.ctx); });
    // "a" and then "c" finish while "held" still encodes: "zoo" may go, "show" may not.
    const bool others_done = test::wait_until([&] { return t.view.status().filter("✅ Done:").size() == 2; }, 30000);
    const bool zoo_gone = test::wait_until([&] { return !QFileInfo::exists(src + "/zoo"); }, 10000);
    const bool show_kept = QFileInfo::exists(src + "/show/a.mp4") && QFileInfo::exists(src + "/show/held.mp4");
    test::write_file(go, "");
    run.join();
    ASSERT_TRUE(others_done) << t.view.status().join('\n').toStdString();
    EXPECT_TRUE(zoo_gone) << "a folder whose files are all done goes while others still encode";
    EXPECT_TRUE(show_kept) << "a folder goes only after its last file";
    EXPECT_FALSE(QFileInfo::exists(src + "/show")) << t.view.status().join('\n').toStdString();
    for (const char* out : {"out/a.mp4", "out/held.mp4", "out/c.mp4"})
        EXPECT_TRUE(QFileInfo(dir.filePath(out)).isFile()) << out << "\n" << t.view.status().join('\n').toStdString();
}
