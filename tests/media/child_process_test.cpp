/*
 * Runs real processes through ChildProcess and run_child and checks arguments, output, exit
 * status, suspension and the ways a child is ended. Most tests start the helper named by
 * child_program(), whose first argument picks what it does; a few use /bin/sh or ffprobe instead.
 * Whether a process lives or uses CPU is read from /proc, so the outcome does not rest on what
 * ChildProcess reports about itself. running_count() and kill_all() act for the whole program, so
 * a child left running by one test would upset another that expects a count of 0.
 */
#include "media/child_process.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korva;

namespace {

QString child_program()
{
    return test::helper("korva_test_child");
}

// CPU time (user + system clock ticks) a process has used so far.
long cpu_ticks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or brackets, so the split
    // starts two characters after the last ')'. Field 0 is then the process state, the third field
    // of the file, which puts utime and stime (fields 14 and 15) at 11 and 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();  // utime, stime
}

bool process_alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // A killed process keeps its /proc entry as a zombie until its parent collects it, so state Z
    // counts as dead.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

bool wait_until_dead(pid_t pid, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (!process_alive(pid))
            return true;
        QThread::msleep(20);
    }
    // One more look after the deadline, for a process that died during the last sleep.
    return !process_alive(pid);
}

}  // namespace

TEST(ChildProcess, PassesEveryArgumentUnchanged)
{
    // The touch command would run only if a shell got to see the argument. The empty string comes
    // last to show that it is neither dropped nor merged with the one before it.
    const QStringList args{"with space",
                           "\"double\" 'single'",
                           "ünïcödé ✓ 日本",
                           "-leading-dash",
                           "$(touch /tmp/korva_pwned) ; | & > x",
                           "*",
                           ""};
    const ChildResult r = run_child(child_program(), QStringList{"args"} + args);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The helper ends each argument with LF, so the empty last one shows as a blank line: the
    // output ends in "*\n\n".
    EXPECT_EQ(QString::fromUtf8(r.output), args.join('\n') + '\n');
    EXPECT_FALSE(QFile::exists("/tmp/korva_pwned"));
}

TEST(ChildProcess, SplitsMergedOutputIntoLines)
{
    ChildProcess child(child_program(), {"mixed"});
    ASSERT_TRUE(child.start());
    QStringList lines;
    // An empty optional marks the end of the output, while an empty line would still be a value.
    // The exit status is collected after that.
    while (auto line = child.read_line())
        lines << *line;
    EXPECT_EQ(child.wait(), 0);
    // The bytes FF and FE each become one U+FFFD, CRLF ends one line and not two, and "last"
    // arrives without a line end.
    EXPECT_EQ(lines, (QStringList{"one", "two", "three", QStringLiteral("bad \uFFFD\uFFFD byte"), "last"}));
}

TEST(ChildProcess, ReadsLargeOutputWithoutStalling)
{
    ChildProcess child(child_program(), {"flood", "4096"});
    ASSERT_TRUE(child.start());
    int count = 0;
    while (child.read_line())
        ++count;
    EXPECT_EQ(child.wait(), 0);
    // The helper writes 16 lines of 64 bytes per KiB, so 4096 KiB make 65536 lines. Those 4 MiB
    // are more than a pipe holds by default, so the child can finish only while its output is
    // being read.
    EXPECT_EQ(count, 4096 * 16);
}

TEST(ChildProcess, ReportsExitStatusAndStartFailure)
{
    EXPECT_EQ(run_child(child_program(), {"exit", "3"}).exit_code, 3);
    const ChildResult missing = run_child("/nonexistent/tool", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_FALSE(missing.ok());
}

TEST(ChildProcess, KeepsStandardErrorApartWhenAsked)
{
    ChildOptions opts;
    opts.merge_output = false;
    const ChildResult r = run_child(test::ffprobe(), {"-v", "error", "/nonexistent.mp4"}, opts);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.output.isEmpty());
    EXPECT_TRUE(r.errors.contains("No such file"));
}

TEST(ChildProcess, ABackgroundChildYieldsTheProcessor)
{
    // `nice` with no arguments prints the niceness it runs at.
    const auto niceness = [](bool background) {
        ChildOptions opts;
        opts.background = background;
        return run_child("/bin/sh", {"-c", "nice"}, opts).output.trimmed().toInt();
    };
    // Children inherit this niceness, so the expected values are taken from it and not from a
    // fixed 0.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(niceness(false), own);
    // A background run is raised to 10 but never lowered: 0 becomes 10, while 15 stays 15.
    EXPECT_EQ(niceness(true), std::max(own, 10)) << "a run started at a lower priority keeps it";
}

TEST(ChildProcess, KillsAChildThatExceedsItsTimeLimit)
{
    ChildOptions opts;
    opts.timeout_ms = 300;
    QElapsedTimer t;
    t.start();
    const ChildResult r = run_child(child_program(), {"sleep", "30"}, opts);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -1);
    // Far above the 300 ms limit to allow for a slow machine, yet well below the 30 s the child
    // would sleep if left alone.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(ChildProcess::running_count(), 0);
}

TEST(ChildProcess, AStopRequestKillsASilentChildAtOnce)
{
    // The stop is asked for while the child prints nothing: both with separate
    // channels (probes) and merged (encodes, read line by line).
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "separate");
        // Written by the stopper thread and read through the callback, hence atomic. It is
        // declared before both and the thread is joined in the same round, so neither outlives it.
        std::atomic<bool> stop{false};
        ChildOptions opts;
        opts.merge_output = merged;
        opts.stop_requested = [&stop] { return stop.load(); };
        std::thread stopper([&stop] {
            QThread::msleep(300);
            stop = true;
        });
        QElapsedTimer t;
        t.start();
        const ChildResult r = run_child(child_program(), {"sleep", "30"}, opts);
        // Taken before the join, so that waiting for the stopper thread is not counted.
        const qint64 elapsed = t.elapsed();
        stopper.join();
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.timed_out);
        EXPECT_FALSE(r.ok());
        EXPECT_LT(elapsed, 3000);
        EXPECT_EQ(ChildProcess::running_count(), 0);
    }
    // A stop that never comes changes nothing.
    ChildOptions opts;
    opts.stop_requested = [] { return false; };
    const ChildResult r = run_child(child_program(), {"exit", "0"}, opts);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.stopped);
}

TEST(ChildProcess, SuspendedChildUsesNoCpuUntilResumed)
{
    ChildProcess child(child_program(), {"spin"});
    ASSERT_TRUE(child.start());
    // The first tick shows that the helper has reached its loop; suspending it earlier could
    // measure a child that was not yet busy.
    ASSERT_TRUE(child.read_line().has_value());
    child.suspend();
    // Gives the stop time to take effect before the first reading, or ticks used on the way would
    // look like a failure.
    QThread::msleep(100);
    const long frozen = cpu_ticks(child.pid());
    QThread::msleep(600);
    EXPECT_EQ(cpu_ticks(child.pid()), frozen);
    child.resume();
    ASSERT_TRUE(child.read_line().has_value());
    // The line just read may have been printed before the suspension, so the proof of resuming is
    // the CPU time gained during this pause.
    QThread::msleep(300);
    EXPECT_GT(cpu_ticks(child.pid()), frozen);
    child.kill();
    EXPECT_EQ(child.wait(), -1);
}

TEST(ChildProcess, KillReachesGrandchildren)
{
    ChildProcess child(child_program(), {"grandchild"});
    ASSERT_TRUE(child.start());
    const auto line = child.read_line();
    ASSERT_TRUE(line.has_value());
    const pid_t grandchild = static_cast<pid_t>(line->toLong());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_alive(grandchild));
    child.kill();
    EXPECT_EQ(child.wait(), -1);
    // The grandchild is not a child of this process and cannot be waited for, so its end is polled
    // from /proc.
    EXPECT_TRUE(wait_until_dead(grandchild, 5000));
}

TEST(ChildProcess, KillAllEndsChildrenRunningOnOtherThreads)
{
    // Starts at 1, which also remains if the child fails to start, so a final -1 can only come
    // from wait().
    std::atomic<int> status{1};
    QThread* worker = QThread::create([&] {
        ChildProcess child(child_program(), {"sleep", "30"});
        if (!child.start())
            return;
        status = child.wait();
    });
    worker->start();
    QElapsedTimer t;
    t.start();
    // kill_all() called before the worker has started its child would find nothing to end, and the
    // child would sleep on for 30 s.
    while (ChildProcess::running_count() == 0 && t.elapsed() < 5000)
        QThread::msleep(10);
    ChildProcess::kill_all();
    EXPECT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(status.load(), -1);
}

TEST(ChildProcess, DiesWithTheProgramThatStartedIt)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t program = fork();
    if (program == 0) {
        // Stand-in for the program: start a long child, report it, wait to be killed.
        close(fds[0]);
        ChildProcess child(child_program(), {"sleep", "60"});
        // A pid of 0 tells the test that the start failed.
        const qint64 pid = child.start() ? child.pid() : 0;
        (void)!write(fds[1], &pid, sizeof pid);
        for (;;)
            pause();
    }
    // With this copy of the write end open, the read below could block for good if the forked
    // program died before writing.
    close(fds[1]);
    qint64 child_pid = 0;
    ASSERT_EQ(read(fds[0], &child_pid, sizeof child_pid), static_cast<ssize_t>(sizeof child_pid));
    close(fds[0]);
    ASSERT_GT(child_pid, 0);
    EXPECT_TRUE(process_alive(static_cast<pid_t>(child_pid)));
    // SIGKILL cannot be caught, so no destructor or handler of the program gets to end the child.
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    EXPECT_TRUE(wait_until_dead(static_cast<pid_t>(child_pid), 5000));
}

TEST(ChildProcess, DetachedProgramsAreNotTracked)
{
    QString error;
    // Nothing tracks this child and no test ends it, so it sleeps only briefly and goes by itself.
    ASSERT_TRUE(ChildProcess::start_detached(child_program(), {"sleep", "0.2"}, {}, &error)) << error.toStdString();
    EXPECT_EQ(ChildProcess::running_count(), 0);
    EXPECT_FALSE(ChildProcess::start_detached("/nonexistent/updater", {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}
