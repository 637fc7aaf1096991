#pragma once
// Runs the real console program from tests.
#include "media/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace korva::test {

inline QString cli()
{
    return QDir(bin_dir()).filePath(QStringLiteral("korva-encoder-cli"));
}

// Generous limit: a hung front end fails the test instead of stalling the suite.
constexpr int kCliTimeoutMs = 90000;

struct CliRun {
    int exit_code = -1;
    QStringList out;  // standard output, line by line
    QString err;
};

inline QStringList lines_of(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// `timeout_ms` guards against a hang: a command that must answer at once gets a short one.
// `working_dir`, when given, is the folder the program starts in.
inline CliRun run_cli(const QStringList& args, int timeout_ms = kCliTimeoutMs, const QString& working_dir = {})
{
    ChildOptions options;
    options.merge_output = false;
    options.timeout_ms = timeout_ms;
    options.working_dir = working_dir;
    const ChildResult r = run_child(cli(), args, options);
    EXPECT_TRUE(r.started) << r.error.toStdString();
    EXPECT_FALSE(r.timed_out) << "the front end did not end: " << args.join(' ').toStdString();
    return {r.exit_code, lines_of(r.output), QString::fromUtf8(r.errors)};
}

inline QJsonObject read_json(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The program running in the background, read line by line.
class RunningCli {
public:
    explicit RunningCli(const QStringList& args) : RunningCli(cli(), args) {}
    // Another copy of the program.
    RunningCli(const QString& program, const QStringList& args) : child_(program, args, options())
    {
        EXPECT_TRUE(child_.start()) << child_.error_string().toStdString();
    }

    bool read_until(const QString& trigger)
    {
        while (const auto line = child_.read_line()) {
            lines_ << *line;
            if (*line == trigger)
                return true;
        }
        return false;
    }
    void send(int sig) { ::kill(static_cast<pid_t>(child_.pid()), sig); }
    // Reads the rest and answers the exit status (-1 when killed).
    int finish()
    {
        while (const auto line = child_.read_line())
            lines_ << *line;
        return child_.wait();
    }
    const QStringList& lines() const { return lines_; }
    // Standard error, once finished.
    QString errors() const { return QString::fromUtf8(child_.standard_error()); }
    bool timed_out() const { return child_.timed_out(); }

private:
    static ChildOptions options()
    {
        ChildOptions o;
        o.merge_output = false;
        o.timeout_ms = kCliTimeoutMs;
        return o;
    }
    ChildProcess child_;
    QStringList lines_;
};

}  // namespace korva::test
