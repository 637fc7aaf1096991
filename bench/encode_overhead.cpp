// Compares an encode run through the program's runner (line splitting,
// progress parsing, debug echo) with the same ffmpeg command started plainly.
// Prints the wall time of each pair and the median ratio runner / plain.
//   build/bench/encode_overhead [ROUNDS]   (the tools are taken from build/bin)
#include "core/app_context.h"
#include "encode/encode_runner.h"
#include "media/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace korva;

namespace {

// Returns the seconds from just before the spawn until the process has exited, or -1 when it could
// not be spawned. The first entry has to be a path to the program, because posix_spawn does not
// search PATH.
double plain_run(const QStringList& vector)
{
    // Owns the bytes that argv points into, so it must outlive the posix_spawn call.
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : vector)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    // A null pointer is how posix_spawn recognises the end of the arguments.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both redirections take place in the child only; this process keeps its own descriptors 1 and
    // 2.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return timer.nsecsElapsed() / 1e9;
}

double runner_run(AppContext& ctx, const QStringList& vector, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    const EncodeRun run = run_encode(ctx, vector, "bench.mp4", output, 10.0, EncodeStyle::SingleFile);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A result other than Success becomes -1, which main reports as a failed round instead of
    // counting a broken encode as a fast one.
    return run.result == EncodeResult::Success ? seconds : -1;
}

// Sorts its own copy, so the caller's order survives. An even count averages the two middle
// values: 1.01 and 1.03 give 1.02. The input must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so median() gets at least one
    // ratio.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString bin = QDir(QCoreApplication::applicationDirPath() + "/../bin").absolutePath();

    AppContext ctx("Linux");
    locate_tools(ctx, bin);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    if (!run_child(ctx.tools.ffmpeg,
                   {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=10", "-f", "lavfi",
                    "-i", "sine=duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                    clip})
             .ok()) {
        std::fprintf(stderr, "could not make the test clip with %s\n", qPrintable(ctx.tools.ffmpeg));
        return 1;
    }
    const QString out = dir.filePath("out.mp4");
    // Both ways of running get this same list. Every run writes the same output file, so -y is
    // needed to overwrite the previous one without a question.
    const QStringList vector{ctx.tools.ffmpeg, "-y",   "-i",      clip,      "-map",      "0:v:0?", "-map",
                             "0:a?",           "-c:v", "libx264", "-preset", "ultrafast", "-crf",   "22",
                             "-c:a",           "aac",  "-b:a",    "96k",     out};

    // The runner echoes every line to standard output as the program does; keep
    // that off the report.
    std::fflush(stdout);
    // Keeps a second descriptor on the real standard output, since the dup2 calls in the loop
    // replace descriptor 1.
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);

    std::vector<double> ratios;
    std::vector<std::pair<double, double>> times;
    plain_run(vector);  // warm the caches once
    for (int i = 0; i < rounds; ++i) {
        dup2(null_fd, 1);
        // Alternate which goes first so drift in machine load evens out.
        double ours = 0, plain = 0;
        if (i % 2 == 0) {
            ours = runner_run(ctx, vector, out);
            plain = plain_run(vector);
        } else {
            plain = plain_run(vector);
            ours = runner_run(ctx, vector, out);
        }
        // Text still buffered from the runner has to go out while descriptor 1 points to
        // /dev/null; flushed later, it would land in the report.
        std::fflush(stdout);
        dup2(saved_stdout, 1);
        if (ours < 0 || plain <= 0) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        times.emplace_back(ours, plain);
        // Each ratio pairs two runs of the same round, so a slow spell that covers both largely
        // cancels out: 1.53 s against 1.50 s gives 1.02.
        ratios.push_back(ours / plain);
        std::printf("round %d: runner %.3f s, plain ffmpeg %.3f s, ratio %.4f\n", i + 1, ours, plain, ours / plain);
        std::fflush(stdout);
    }
    std::printf("median ratio runner/plain: %.4f (goal: at most 1.02)\n", median(ratios));
    return 0;
}
