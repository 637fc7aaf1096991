/*
 * Runs external tools as child processes and gathers what they print as lines, raw bytes or one
 * finished result. start() launches the child and enters its pid in a process-wide registry
 * guarded by registry_mutex. After that read_line() and wait() drive pump(), which moves pipe data
 * into the line queue and checks the stop callback and the deadline. No thread does this in the
 * background, so both limits act only while the owner is inside one of these calls. run_child()
 * makes the calls in order for callers who want just the result.
 */
#include "media/child_process.h"

#include <QMutex>
#include <QMutexLocker>

#include <set>

namespace korva {

namespace {

QMutex registry_mutex;
// Callers must hold registry_mutex. A pid stays in the set from start() until wait() or the
// destructor takes it out.
std::set<qint64>& registry()
{
    static std::set<qint64> pids;
    return pids;
}

void register_pid(qint64 pid)
{
    QMutexLocker lock(&registry_mutex);
    registry().insert(pid);
}

void unregister_pid(qint64 pid)
{
    QMutexLocker lock(&registry_mutex);
    registry().erase(pid);
}

}  // namespace

ChildProcess::ChildProcess(QString program, QStringList arguments, ChildOptions options)
    : program_(std::move(program)), arguments_(std::move(arguments)), options_(std::move(options))
{
}

ChildProcess::~ChildProcess()
{
    // After a completed wait() the process is no longer running and pid_ is 0, so the destructor
    // has nothing left to do.
    if (started_ && process_.state() != QProcess::NotRunning) {
        kill();
        process_.waitForFinished(5000);
    }
    // The exchange clears pid_ in the same step that reads it, so the pid is unregistered once and
    // a later kill() or suspend() cannot hit a process that was given the same number.
    if (const qint64 p = pid_.exchange(0))
        unregister_pid(p);
}

bool ChildProcess::start()
{
    process_.setProgram(program_);
    process_.setArguments(arguments_);
    process_.setProcessChannelMode(options_.merge_output ? QProcess::MergedChannels : QProcess::SeparateChannels);
    // The child gets an input pipe of its own instead of sharing this program's input.
    process_.setInputChannelMode(QProcess::ManagedInputChannel);
    if (!options_.working_dir.isEmpty())
        process_.setWorkingDirectory(options_.working_dir);
    // Must come before start(), because the hooks set here run during the launch.
    platform::prepare(process_, options_);

    process_.start(QIODevice::ReadOnly);
    if (!process_.waitForStarted(-1)) {
        error_ = process_.errorString();
        // With started_ still false, read_line() gives nullopt and wait() gives -1 after a failed
        // start.
        ended_ = true;
        return false;
    }
    started_ = true;
    pid_ = process_.processId();
    register_pid(pid_);
    // The limit counts from the successful start. A value of 0 is a limit that has already
    // expired, not "no limit".
    if (options_.timeout_ms >= 0)
        deadline_ = QDeadlineTimer(options_.timeout_ms);
    else
        deadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    return true;
}

void ChildProcess::check_deadline()
{
    // timed_out_ keeps the kill from being repeated while the child is still going down. A child
    // that has already ended is not marked as timed out.
    if (!timed_out_ && !deadline_.isForever() && deadline_.hasExpired() && process_.state() != QProcess::NotRunning) {
        timed_out_ = true;
        kill();
    }
}

void ChildProcess::check_stop()
{
    // The callback is tested last, so it is not asked once the child has ended or a stop was
    // already seen.
    if (!stopped_ && options_.stop_requested && process_.state() != QProcess::NotRunning && options_.stop_requested()) {
        stopped_ = true;
        kill();
    }
}

// Moves available output into lines; waits up to `wait_ms` when nothing is there.
// Returns false once the child has ended and everything has been read.
bool ChildProcess::pump(int wait_ms)
{
    // Empties the pipes without waiting and tells whether anything came. Merged output is kept
    // only as lines; with separate channels the raw bytes are stored too, and standard error never
    // reaches the splitter.
    auto take = [this] {
        bool got = false;
        const QByteArray out = process_.readAllStandardOutput();
        if (!out.isEmpty()) {
            got = true;
            if (!options_.merge_output)
                stdout_bytes_ += out;
            for (QString& line : splitter_.feed(out))
                lines_.push_back(std::move(line));
        }
        if (!options_.merge_output) {
            const QByteArray err = process_.readAllStandardError();
            if (!err.isEmpty()) {
                got = true;
                stderr_bytes_ += err;
            }
        }
        return got;
    };

    check_stop();
    if (take())
        return true;
    if (process_.state() == QProcess::NotRunning) {
        // The child may have written between the first read and its end, so read once more before
        // taking the unfinished line the splitter still holds.
        take();
        for (QString& line : splitter_.flush())
            lines_.push_back(std::move(line));
        return false;
    }
    check_deadline();
    int wait = wait_ms;
    // Sleeps no longer than the time left: with 30 ms remaining a wait of 100 becomes 30, and an
    // expired deadline gives 1. An endless deadline reports -1 and has to skip this, or each wait
    // would shrink to 1 ms.
    if (!deadline_.isForever())
        wait = static_cast<int>(std::max<qint64>(1, std::min<qint64>(wait, deadline_.remainingTime())));
    process_.waitForReadyRead(wait);
    take();
    return true;
}

std::optional<QString> ChildProcess::read_line()
{
    while (lines_.empty()) {
        if (!started_ || ended_)
            return std::nullopt;
        // The last pump() can still add lines. ended_ is then left false, and the next call with
        // an empty queue sets it.
        if (!pump(100))
            ended_ = lines_.empty();
    }
    QString line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void ChildProcess::finish_reading()
{
    // Lines queued here are not lost: read_line() hands out the queue before it looks at ended_.
    while (started_ && !ended_) {
        if (!pump(100))
            ended_ = true;
    }
}

int ChildProcess::wait()
{
    if (!started_)
        return -1;
    finish_reading();
    // In steps, so a stop is still heard when the child has closed its output but not ended.
    while (process_.state() != QProcess::NotRunning && !process_.waitForFinished(100)) {
        check_stop();
        check_deadline();
    }
    if (const qint64 p = pid_.exchange(0))
        unregister_pid(p);
    // killed_ is checked as well because the exit status alone need not show that the child was
    // killed.
    if (timed_out_ || killed_ || process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

void ChildProcess::kill()
{
    // A pid of 0 means not started or already waited for; killed_ then stays false and cannot
    // spoil the result of a normal exit.
    if (const qint64 p = pid_.load()) {
        killed_ = true;
        platform::kill_tree(p);
    }
}

void ChildProcess::suspend()
{
    if (const qint64 p = pid_.load())
        platform::suspend(p);
}

void ChildProcess::resume()
{
    if (const qint64 p = pid_.load())
        platform::resume(p);
}

bool ChildProcess::start_detached(const QString& program, const QStringList& arguments, const ChildOptions& options,
                                  QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.working_dir.isEmpty())
        process.setWorkingDirectory(options.working_dir);
    platform::prepare_detached(process, options);
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString().isEmpty() ? QStringLiteral("could not start %1").arg(program)
                                                     : process.errorString();
        return false;
    }
    return true;
}

void ChildProcess::kill_all()
{
    // Held for the whole loop, so no child is registered or unregistered while the kills go out.
    // The owners still have to call wait() or destroy their objects.
    QMutexLocker lock(&registry_mutex);
    for (qint64 pid : registry())
        platform::kill_tree(pid);
}

int ChildProcess::running_count()
{
    QMutexLocker lock(&registry_mutex);
    return static_cast<int>(registry().size());
}

ChildResult run_child(const QString& program, const QStringList& arguments, const ChildOptions& options)
{
    ChildResult result;
    ChildProcess child(program, arguments, options);
    if (!child.start()) {
        result.error = child.error_string();
        return result;
    }
    result.started = true;
    // Merged output has no raw bytes to return, so it is rebuilt from the lines. Each line gets a
    // newline, the last one included.
    if (options.merge_output) {
        QByteArray all;
        while (auto line = child.read_line())
            all += line->toUtf8() + '\n';
        result.exit_code = child.wait();
        result.output = all;
    } else {
        result.exit_code = child.wait();
        result.output = child.standard_output();
        result.errors = child.standard_error();
    }
    result.timed_out = child.timed_out();
    result.stopped = child.stopped();
    return result;
}

}  // namespace korva
