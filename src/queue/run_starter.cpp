#include "queue/run_starter.h"

#include "app/app_context.h"
#include "encode/batch_run.h"
#include "queue/queue_filling.h"
#include "queue/queue_worker.h"

namespace korva {

RunStarter::~RunStarter()
{
    wait();
}

bool RunStarter::busy() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void RunStarter::wait()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(thread_);
    }
    if (finished.joinable())
        finished.join();
}

bool RunStarter::refuse_if_busy()
{
    if (!busy())
        return false;
    ctx_.log(QStringLiteral("⚠️ A run is already in progress."));
    return true;
}

void RunStarter::launch(std::function<void()> body)
{
    wait();  // reap the previous, finished run
    std::lock_guard lock(mutex_);
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard done(mutex_);
        running_ = false;
    });
}

void RunStarter::start_encoding_thread()
{
    if (refuse_if_busy())
        return;
    ctx_.run.stopping = false;
    ctx_.run.force_stopping = false;
    ctx_.view().set_total_progress(0, QStringLiteral("0%"));
    if (ctx_.queue.size() == 0) {
        if (batch_only_options_in_effect(ctx_)) {
            launch([this] { encode_worker(ctx_); });
            return;
        }
        _prefill_queue_from_source(ctx_);
    }
    if (!ctx_.queue.pending().empty())
        launch([this] { queue_worker(ctx_); });
    else
        launch([this] { encode_worker(ctx_); });
}

void RunStarter::start_queue_thread()
{
    if (refuse_if_busy())
        return;
    if (ctx_.queue.size() == 0) {
        ctx_.log(QStringLiteral("⚠️ Queue is empty."));
        return;
    }
    ctx_.run.stopping = false;
    ctx_.run.force_stopping = false;
    launch([this] { queue_worker(ctx_); });
}

}  // namespace korva
