#pragma once

#include "core/logger.h"

#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korva {

class AppContext;

// The files of a run that encode at once: up to `count`, each on a thread of
// its own (with one, on the calling thread, file after file). A file that runs
// alone (AI upscaling, which takes the whole graphics card) waits until the
// others are done and keeps the rest waiting. Two files never write the same
// output at once: the second waits for the first, and then finds its output
// there, as if they had run one after the other.
//
// A file's turn is its encode, then the check of what it wrote (the output's
// probe, its history entry, what may be deleted). With one slot the check runs
// while the next file already encodes; the next file's status lines wait
// until the check has written its own, and checks run in the order of their
// files, so the log and the history read as if the files had run one by one.
// With several slots a check runs beside the encodes too, its slot already
// free for the next file.
class EncodeSlots {
public:
    // What is left of a file's turn once its encode is over; empty when nothing is.
    using Check = std::function<void()>;

    EncodeSlots(AppContext& ctx, int count);
    ~EncodeSlots();  // waits for every file still encoding
    EncodeSlots(const EncodeSlots&) = delete;
    EncodeSlots& operator=(const EncodeSlots&) = delete;

    int count() const { return count_; }

    // Waits until a file writing `output` may start. False when the run is to
    // stop (a force stop, the program ending, or a soft stop) first.
    bool wait_for_room(const QString& output, bool alone);
    // Starts `turn` for the file `source` writing `output`. Returns at once with
    // several slots; with one, once the encode is over. On its thread, the
    // turn's status lines name the file, and the run monitor hears the end of it.
    void start(const QString& source, const QString& output, bool alone, std::function<Check()> turn);
    // While files encode, waits a moment for one of them to end; false at once
    // when none encodes (or the run must stop now).
    bool wait_for_one_to_end();
    // Waits for every file still encoding or being checked.
    void wait_all();

private:
    struct Turn {
        std::thread thread;
        bool done = false;
    };
    void reap();
    // With one slot: runs `check` after the checks before it, beside the next encode.
    void check_beside(Check check);

    AppContext& ctx_;
    const int count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool alone_running_ = false;
    QSet<QString> outputs_;  // being written now
    std::list<std::shared_ptr<Turn>> turns_;
    // With one slot: the last check under way (it waits for the one before it
    // itself), and the gate the next file's lines wait behind (opened when it is over).
    std::thread check_;
    std::shared_ptr<Logger::Gate> gate_;
};

}  // namespace korva
