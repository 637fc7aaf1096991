/*
 * Runs file turns on the calling thread or on a thread each, and keeps account of the slots and
 * output paths in use. The caller asks wait_for_room and then calls start, which takes the slot
 * and the output's key; the end of the encode gives both back and wakes the waiters. mutex_ guards
 * this account and the list of turns, while check_ and gate_ belong to the calling thread and are
 * used without it.
 */
#include "encode/encode_slots.h"

#include "core/app_context.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace korva {

namespace {

// Different spellings of one path give one key: with /work as the current folder, "out/../a.mp4"
// becomes "/work/a.mp4".
QString output_key(const QString& output)
{
    return QDir::cleanPath(QFileInfo(output).absoluteFilePath());
}

}  // namespace

EncodeSlots::EncodeSlots(AppContext& ctx, int count) : ctx_(ctx), count_(std::max(1, count)) {}

EncodeSlots::~EncodeSlots()
{
    wait_all();
}

bool EncodeSlots::wait_for_room(const QString& output, bool alone)
{
    const QString key = output_key(output);
    std::unique_lock lock(mutex_);
    for (;;) {
        const RunState& run = ctx_.run;
        if (run.must_stop_now() || run.stopping)
            return false;
        // With three slots and two in use, an ordinary file may start, but one that runs alone
        // waits until none is in use.
        const bool room = alone ? running_ == 0 : running_ < count_ && !alone_running_;
        if (room && !outputs_.contains(key))
            return true;
        // Every wait of a run hears a stop within a moment.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool EncodeSlots::wait_for_one_to_end()
{
    std::unique_lock lock(mutex_);
    if (running_ == 0 || ctx_.run.must_stop_now())
        return false;
    const int before = running_;
    // True also follows a timeout, so it tells the caller to look again, not that a file has
    // ended.
    changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return running_ < before; });
    return true;
}

void EncodeSlots::start(const QString& source, const QString& output, bool alone, std::function<Check()> turn)
{
    const QString key = output_key(output);
    {
        std::lock_guard lock(mutex_);
        ++running_;
        alone_running_ = alone_running_ || alone;
        outputs_.insert(key);
    }
    const auto finished = [this, key, alone] {
        ctx_.monitor.end_file();
        std::lock_guard lock(mutex_);
        --running_;
        if (alone)
            alone_running_ = false;
        outputs_.remove(key);
        changed_.notify_all();
    };
    if (count_ == 1) {
        Check check = turn();
        finished();
        if (check)
            check_beside(std::move(check));
        return;
    }
    reap();
    ctx_.monitor.hand_over(source);
    const QString file = QFileInfo(source).fileName();
    auto record = std::make_shared<Turn>();
    // Held until the turn is listed: the new thread needs this mutex to report its end, so `done`
    // cannot be set before `thread` is assigned.
    std::lock_guard lock(mutex_);
    record->thread = std::thread([file, turn = std::move(turn), finished, record, this] {
        {
            const Logger::FileLabel label(file);
            const Check check = turn();
            // The slot is free for the next encode while this one's output is checked.
            finished();
            if (check)
                check();
        }
        std::lock_guard done(mutex_);
        record->done = true;
    });
    turns_.push_back(record);
}

void EncodeSlots::check_beside(Check check)
{
    // This check waits for the one before; the lines written on this thread
    // from now on (the next file's) wait for this check.
    auto gate = std::make_shared<Logger::Gate>(ctx_.logger);
    // The previous check's thread moves into the new one, so joining check_ alone waits for the
    // whole chain, oldest first.
    check_ = std::thread([before = std::move(check_), check = std::move(check), gate]() mutable {
        if (before.joinable())
            before.join();
        check();
        gate->open();
    });
    gate_ = gate;
    Logger::set_thread_gate(gate);
}

void EncodeSlots::reap()
{
    // Ended turns are taken out under the lock and joined after it; a std::thread must be joined
    // before it is destroyed.
    std::list<std::shared_ptr<Turn>> over;
    {
        std::lock_guard lock(mutex_);
        for (auto it = turns_.begin(); it != turns_.end();) {
            if ((*it)->done) {
                over.push_back(*it);
                it = turns_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& turn : over)
        turn->thread.join();
}

void EncodeSlots::wait_all()
{
    if (check_.joinable())
        check_.join();
    if (gate_) {
        gate_->open();
        gate_.reset();
        Logger::set_thread_gate(nullptr);
    }
    std::list<std::shared_ptr<Turn>> all;
    {
        std::lock_guard lock(mutex_);
        // Joining with the mutex held would deadlock, as the turns need it to finish.
        all.swap(turns_);
    }
    for (const auto& turn : all)
        if (turn->thread.joinable())
            turn->thread.join();
}

}  // namespace korva
