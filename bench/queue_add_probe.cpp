// Adds 200 real tiny clips through "Add Files…" with the background prober
// while an event loop runs, as the window does, and measures:
//  - how long after the choice the rows are announced (goal: within 100 ms),
//  - the time until every probe snapshot is taken, against probing the same
//    files one after another (goal: at least 1.45 times faster on 2 cores),
//  - the longest gap between ticks of a 10 ms timer on the event-loop thread
//    (goal: no stall over 100 ms).
// For reference it also times plain ffprobe processes started without any of
// our code, one and several at a time: on a machine whose cores are busy with
// other work, that ratio is the most any prober can reach.
//   build/bench/queue_add_probe [ROUNDS] [FILES]   (the tools are taken from build/bin)
#include "core/app_context.h"
#include "media/child_process.h"
#include "media/probe.h"
#include "queue/queue_filling.h"
#include "queue/snapshot_prober.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace korva;

namespace {

// Notes when the rows of new items are announced; nothing else is shown.
class TimingView final : public RunView {
public:
    const QElapsedTimer* clock = nullptr;
    std::atomic<qint64> rows_ns{-1};

    void append_status(const QString&) override {}
    void append_debug(const QString&) override {}
    void append_history(const QString&) override {}
    void set_stats_text(const QString&) override {}
    void set_current_file(const QString&) override {}
    void set_progress(double, const QString&) override {}
    void set_progress_bar(double) override {}
    void set_total_progress(double, const QString&) override {}
    void refresh_queue_row(qint64) override {}
    void refresh_queue() override {}
    void queue_rows_added(const std::vector<qint64>&) override { rows_ns = clock->nsecsElapsed(); }
    void show_message(MessageKind, const QString&, const QString&) override {}
    bool ask_yes_no(const QString&, const QString&) override { return false; }
};

struct Parallel {
    double rows_ms = 0;
    double total_s = 0;
    double max_gap_ms = 0;
};

Parallel add_under_event_loop(AppContext& ctx, TimingView& view, const QStringList& paths)
{
    QueueManager queue;
    SnapshotProber prober(ctx, queue);
    QElapsedTimer clock;
    view.clock = &clock;
    view.rows_ns = -1;
    std::atomic<qint64> done_ns{-1};

    // The event-loop thread's heartbeat: the longest gap between ticks is the longest stall.
    QElapsedTimer beat;
    qint64 max_gap_ns = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        max_gap_ns = std::max(max_gap_ns, beat.nsecsElapsed());
        beat.start();
    });

    std::thread waiter;
    QTimer::singleShot(20, [&] {
        beat.start();
        ticker.start();
        clock.start();
        queue_add_files(ctx, prober, paths);  // the user's choice, on the event-loop thread
        waiter = std::thread([&] {
            prober.wait_idle();
            done_ns = clock.nsecsElapsed();
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        });
    });
    QCoreApplication::exec();
    waiter.join();
    max_gap_ns = std::max(max_gap_ns, beat.nsecsElapsed());
    return {view.rows_ns / 1e6, done_ns / 1e9, max_gap_ns / 1e6};
}

// The same heartbeat with nothing else running: what the machine's own
// scheduling costs, to read the gap above against.
double idle_gap_ms(int duration_ms)
{
    QElapsedTimer beat;
    qint64 max_gap_ns = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        max_gap_ns = std::max(max_gap_ns, beat.nsecsElapsed());
        beat.start();
    });
    QTimer::singleShot(0, [&] {
        beat.start();
        ticker.start();
    });
    QTimer::singleShot(duration_ms, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return max_gap_ns / 1e6;
}

double one_after_another(const AppContext& ctx, const QStringList& paths)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : paths)
        _probe_quick(ctx, path);
    return clock.nsecsElapsed() / 1e9;
}

// The machine's own reference: plain ffprobe processes with the probe's
// arguments, `width` at a time, started without any of our code.
double plain_ffprobes(const AppContext& ctx, const QStringList& paths, int width)
{
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < paths.size(); i = next++) {
            std::vector<QByteArray> storage{ctx.tools.ffprobe.toLocal8Bit(),
                                            "-v",
                                            "error",
                                            "-select_streams",
                                            "v:0",
                                            "-show_entries",
                                            "format=format_name,bit_rate:stream=codec_name,width,height,bit_rate",
                                            "-of",
                                            "json",
                                            paths[i].toLocal8Bit()};
            std::vector<char*> argv;
            for (QByteArray& a : storage)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                waitpid(pid, &status, 0);
            }
            posix_spawn_file_actions_destroy(&actions);
        }
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < width; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    return clock.nsecsElapsed() / 1e9;
}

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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const QString bin = QDir(QCoreApplication::applicationDirPath() + "/../bin").absolutePath();

    AppContext ctx("Linux");
    locate_tools(ctx, bin);
    ctx.logger.set_debug_console(nullptr);
    TimingView view;
    ctx.attach_view(&view);

    // One real clip made with ffmpeg, copied under `count` names.
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    if (!run_child(ctx.tools.ffmpeg,
                   {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=0.5", "-f", "lavfi",
                    "-i", "sine=duration=0.5", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                    clip})
             .ok()) {
        std::fprintf(stderr, "could not make the test clip with %s\n", qPrintable(ctx.tools.ffmpeg));
        return 1;
    }
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
        QFile::copy(clip, path);
        paths << path;
    }
    _probe_quick(ctx, clip);  // warm the caches once

    std::printf("%d clips, %d probe threads, %d rounds\n", count, QThread::idealThreadCount(), rounds);
    std::printf("event-loop gap with nothing running (5 s): %.1f ms\n", idle_gap_ms(5000));
    std::vector<double> rows, speedups, gaps, totals, sequentials, references;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first so drift in machine load evens out.
        Parallel p;
        double seq = 0;
        if (r % 2 == 0) {
            p = add_under_event_loop(ctx, view, paths);
            seq = one_after_another(ctx, paths);
        } else {
            seq = one_after_another(ctx, paths);
            p = add_under_event_loop(ctx, view, paths);
        }
        const int width = QThread::idealThreadCount();
        const double plain_one = plain_ffprobes(ctx, paths, 1);
        const double plain_many = plain_ffprobes(ctx, paths, width);
        std::printf("round %d: rows after %.2f ms, all snapshots %.2f s, one after another %.2f s, "
                    "%.2fx faster, longest event-loop gap %.1f ms; plain ffprobe %d at a time against one: "
                    "%.2f s / %.2f s = %.2fx\n",
                    r + 1, p.rows_ms, p.total_s, seq, seq / p.total_s, p.max_gap_ms, width, plain_many, plain_one,
                    plain_one / plain_many);
        references.push_back(plain_one / plain_many);
        std::fflush(stdout);
        rows.push_back(p.rows_ms);
        totals.push_back(p.total_s);
        sequentials.push_back(seq);
        speedups.push_back(seq / p.total_s);
        gaps.push_back(p.max_gap_ms);
    }
    const double worst_rows = *std::max_element(rows.begin(), rows.end());
    const double worst_gap = *std::max_element(gaps.begin(), gaps.end());
    const double speedup = median(speedups);
    std::printf("rows announced: worst %.2f ms (goal: within 100 ms) %s\n", worst_rows,
                worst_rows <= 100 ? "ok" : "MISSED");
    std::printf("all snapshots: median %.2f s against %.2f s one after another: %.2fx (goal: at least 1.45x) %s\n",
                median(totals), median(sequentials), speedup, speedup >= 1.45 ? "ok" : "MISSED");
    std::printf("reference, plain ffprobe processes: median %.2fx (what this machine allows right now)\n",
                median(references));
    std::printf("longest event-loop gap: worst %.1f ms (goal: no stall over 100 ms) %s\n", worst_gap,
                worst_gap <= 100 ? "ok" : "MISSED");
    return 0;
}
