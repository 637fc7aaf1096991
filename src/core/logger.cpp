/*
 * Sends status and debug lines to the attached view, with debug lines also going to a console
 * stream. A status line first gets the calling thread's file label, then passes that thread's
 * gate, which may keep it until open().
 */
#include "core/logger.h"

#include "core/run_view.h"

#include <cstdio>

namespace korva {

namespace {
thread_local QString file_label;
thread_local std::shared_ptr<Logger::Gate> thread_gate;
}  // namespace

void Logger::set_thread_gate(std::shared_ptr<Gate> gate)
{
    thread_gate = std::move(gate);
}

void Logger::Gate::open()
{
    std::lock_guard lock(mutex_);
    if (open_)
        return;
    // The lock stays held while the lines go out, so a new line cannot overtake them. Without a
    // view they are dropped.
    if (RunView* v = logger_.view())
        for (const QString& line : held_)
            v->append_status(line);
    held_.clear();
    open_ = true;
}

bool Logger::Gate::hold(const QString& line)
{
    std::lock_guard lock(mutex_);
    if (open_)
        return false;
    held_ << line;
    return true;
}

Logger::FileLabel::FileLabel(const QString& file) : previous_(file_label)
{
    file_label = file;
}

Logger::FileLabel::~FileLabel()
{
    // Restoring the previous label lets labels nest.
    file_label = previous_;
}

void Logger::log(const QString& message) const
{
    RunView* v = view();
    if (!v)
        return;
    // With label "a.mp4", "Done" becomes "[a.mp4] Done", while "a.mp4 skipped" stays unchanged.
    const QString line = !file_label.isEmpty() && !message.contains(file_label)
                             ? QStringLiteral("[%1] %2").arg(file_label, message)
                             : message;
    if (thread_gate && thread_gate->hold(line))
        return;
    v->append_status(line);
}

void Logger::debug(const QString& message) const
{
    // Console first; a closed or broken stream must never reach the caller.
    if (std::FILE* console = debug_console_.load()) {
        const QByteArray line = message.toUtf8() + '\n';
        if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), console) ==
            static_cast<size_t>(line.size()))
            std::fflush(console);
    }
    if (RunView* v = view())
        v->append_debug(message);
}

}  // namespace korva
