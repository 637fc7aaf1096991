// Times the queue operations a user triggers on a large queue, and a full
// rebuild of the queue table model, at 10,000 and 100,000 items. Each figure
// is the median of a few rounds on a fresh queue; goals: under 50 ms at
// 10,000 items, under 500 ms at 100,000. Then the queue journal at the same
// sizes: what a change costs the thread that makes it (the window's) with the
// journal kept and without, and a whole write's time (off that thread) and size.
//   build/bench/queue_ops [ROUNDS]
#include "core/app_context.h"
#include "queue/journal_keeper.h"
#include "queue/queue_manager.h"
#include "queue/queue_table_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace korva;

namespace {

// Builds distinct names as plain strings, without creating files. A hundred episodes share a
// season: number 250 becomes "season 2/episode 250.mkv".
QStringList make_paths(int count)
{
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/media/videos/season %1/episode %2.mkv").arg(i / 100).arg(i);
    return paths;
}

// A queue of `count` items, as "Add Files…" leaves it.
void fill(QueueManager& queue, const QStringList& paths)
{
    // Gives every item the same filled-in plan, so the items carry data as well as a path.
    const QVariantMap plan{{"encoder", "libx265"}, {"preset", "fast"}, {"crf", 22}};
    queue.add_files(paths, QStringLiteral("/media/out"), [&plan](QueueItem& it) { it.plan_info = plan; });
}

// Ids of every other item, starting with the first.
QSet<qint64> every_other(const QueueManager& queue)
{
    // Picking indexes 0, 2, 4 and so on leaves an unselected item between any two selected ones,
    // so a move has many separate items to shift instead of one block. 10,000 items give 5,000
    // ids.
    QSet<qint64> ids;
    const auto items = queue.items();
    for (size_t i = 0; i < items.size(); i += 2)
        ids.insert(items[i]->id);
    return ids;
}

// Builds one table row per item, in queue order, each from a copy that the queue hands out.
std::vector<QueueRow> rows_of(const QueueManager& queue)
{
    std::vector<QueueRow> rows;
    const auto items = queue.items();
    rows.reserve(items.size());
    for (const QueueItemPtr& item : items)
        rows.push_back(QueueRow::from_item(queue.copy_of(item)));
    return rows;
}

// Splits a benchmark in two, so that filling the queue stays out of the measured time. The
// returned operation may hold references to all three arguments and has to run while they still
// exist.
struct Case {
    const char* name;
    // Prepares a fresh queue (untimed), then returns the timed operation.
    std::function<std::function<void()>(QueueManager&, QueueTableModel&, const QStringList&)> prepare;
};

// Times a single call, in milliseconds. The operations change their queue or model, so repeating
// one on the same objects would measure a different state.
double time_ms(const std::function<void()>& op)
{
    QElapsedTimer timer;
    timer.start();
    op();
    return timer.nsecsElapsed() / 1e6;
}

// Averages the two middle values for an even count, so 40 and 44 ms give 42. It needs at least one
// value, which the minimum of one round in main ensures.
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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const std::vector<Case> cases{
        {"add_files (no probing)",
         [](QueueManager& q, QueueTableModel&, const QStringList& paths) {
             return std::function<void()>([&q, &paths] { fill(q, paths); });
         }},
        {"move_up, every other selected",
         [](QueueManager& q, QueueTableModel&, const QStringList& paths) {
             fill(q, paths);
             return std::function<void()>([&q, ids = every_other(q)] { q.move_up(ids); });
         }},
        {"move_down, every other selected",
         [](QueueManager& q, QueueTableModel&, const QStringList& paths) {
             fill(q, paths);
             return std::function<void()>([&q, ids = every_other(q)] { q.move_down(ids); });
         }},
        {"retry_failed, every other failed",
         [](QueueManager& q, QueueTableModel&, const QStringList& paths) {
             fill(q, paths);
             const QSet<qint64> failed = every_other(q);
             for (const QueueItemPtr& item : q.items())
                 if (failed.contains(item->id))
                     q.update(item, [](QueueItem& it) {
                         it.status = Outcome::Failed;
                         it.attempts = 3;
                         it.last_error = QStringLiteral("Encode failed");
                     });
             return std::function<void()>([&q] { q.retry_failed(); });
         }},
        {"remove_ids, half (every other)",
         [](QueueManager& q, QueueTableModel&, const QStringList& paths) {
             fill(q, paths);
             return std::function<void()>([&q, ids = every_other(q)] { q.remove_ids(ids); });
         }},
        {"table model: remove_ids, half",
         [](QueueManager& q, QueueTableModel& model, const QStringList& paths) {
             fill(q, paths);
             model.append_rows(rows_of(q));
             return std::function<void()>([&model, ids = every_other(q)] { model.remove_ids(ids); });
         }},
        {"table model: clear_rows + append_rows",
         [](QueueManager& q, QueueTableModel& model, const QStringList& paths) {
             fill(q, paths);
             model.append_rows(rows_of(q));
             return std::function<void()>([&q, &model] {
                 model.clear_rows();
                 model.append_rows(rows_of(q));
             });
         }},
    };

    bool all_met = true;
    std::printf("%-40s %8s %10s %8s\n", "operation", "items", "median ms", "goal ms");
    for (const int count : {10000, 100000}) {
        const QStringList paths = make_paths(count);
        const double goal = count <= 10000 ? 50 : 500;
        for (const Case& c : cases) {
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                QueueManager queue;
                QueueTableModel model;
                const std::function<void()> op = c.prepare(queue, model, paths);
                times.push_back(time_ms(op));
            }
            const double ms = median(times);
            const bool met = ms < goal;
            all_met = all_met && met;
            std::printf("%-40s %8d %10.2f %8.0f %s\n", c.name, count, ms, goal, met ? "ok" : "MISSED");
            std::fflush(stdout);
        }
    }
    std::printf(all_met ? "all goals met\n" : "some goals missed\n");

    // The journal. A change on the window's thread only marks the journal for
    // writing; the write itself (copy under the queue's lock, then JSON and the
    // disk outside it) runs on the journal's own thread.
    const QString journal = QDir::temp().filePath(QStringLiteral("korva-bench-journal-%1.json").arg(getpid()));
    std::printf("\n%-40s %8s %10s %10s\n", "journal", "items", "median", "unit");
    for (const int count : {10000, 100000}) {
        const QStringList paths = make_paths(count);
        AppContext ctx(QStringLiteral("Linux"));
        const auto change_cost_us = [&](bool kept) {
            QueueManager queue;
            fill(queue, paths);
            std::unique_ptr<JournalKeeper> keeper;
            if (kept) {
                keeper = std::make_unique<JournalKeeper>(ctx, queue, journal);
                keeper->start();
            }
            const QueueItemPtr item = queue.items()[static_cast<size_t>(count / 2)];
            std::vector<double> times;
            for (int r = 0; r < std::max(rounds, 5); ++r) {
                const int changes = 1000;
                const double ms = time_ms([&] {
                    for (int i = 0; i < changes; ++i)
                        queue.update(item, [i](QueueItem& it) { it.attempts = i; });
                });
                times.push_back(ms * 1000.0 / changes);
            }
            return median(times);
        };
        std::printf("%-40s %8d %10.2f %10s\n", "change, no journal", count, change_cost_us(false), "us");
        std::printf("%-40s %8d %10.2f %10s\n", "change, journal kept", count, change_cost_us(true), "us");

        QueueManager queue;
        fill(queue, paths);
        JournalKeeper keeper(ctx, queue, journal);
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r)
            times.push_back(time_ms([&] { keeper.write_now(); }));
        std::printf("%-40s %8d %10.2f %10s\n", "whole write (journal thread)", count, median(times), "ms");
        const std::vector<double> lock_times = [&] {
            std::vector<double> t;
            for (int r = 0; r < rounds; ++r)
                t.push_back(time_ms([&] {
                    queue.locked([](const std::vector<QueueItemPtr>& items) {
                        std::vector<QueueItem> copy;
                        copy.reserve(items.size());
                        for (const QueueItemPtr& i : items)
                            copy.push_back(*i);
                        return copy.size();
                    });
                }));
            return t;
        }();
        std::printf("%-40s %8d %10.2f %10s\n", "  of which under the queue's lock", count, median(lock_times), "ms");
        std::printf("%-40s %8d %10.2f %10s\n", "journal size", count, QFileInfo(journal).size() / 1e6, "MB");
        std::fflush(stdout);
    }
    QFile::remove(journal);
    return 0;
}
