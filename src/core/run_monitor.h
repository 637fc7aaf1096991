#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace korva {

struct RunState;

enum class RunPhase { Idle, Running, Finished, Stopped, Failed };
enum class RunKind { Queue, Folder };

// One file still to come in a run: its length when known, its size on disk.
struct RemainingFile {
    std::optional<double> duration;  // seconds
    qint64 bytes = 0;
};

struct TimeLeft {
    std::optional<double> file;  // seconds until the current file is done
    std::optional<double> run;   // seconds until the whole run is done
};

// Time left at `speed` (times real time): the rest of the current file, then
// every remaining file. A file of unknown length is taken as long as its size
// says at `seconds_per_byte` (what the files seen so far had); nothing is
// said of the run while some file can be judged neither way.
TimeLeft estimate_time_left(std::optional<double> speed, std::optional<double> duration, std::optional<double> position,
                            const std::vector<RemainingFile>& rest, std::optional<double> seconds_per_byte);

// One file being encoded while several are.
struct RunningFile {
    QString path;
    std::optional<double> percent;
};

// Where a run stands, as the status bar and the console's progress line show it.
// With several files encoding at once, the current file is the one that began
// first, `file_number` counts the files begun, and the speed is their sum.
struct RunSnapshot {
    RunPhase phase = RunPhase::Idle;
    RunKind kind = RunKind::Queue;
    int file_number = 0;  // the current file's place among the files begun, from 1
    qint64 total_files = 0;
    QString file;                      // the current file's name
    std::optional<double> percent;     // of the current file
    std::optional<double> speed;       // ffmpeg's "speed=", times real time
    int encoding = 0;                  // files encoding right now
    std::vector<RunningFile> running;  // those files, in the order they began
    TimeLeft left;
    qint64 elapsed_ms = 0;  // since the run started, until it ended
    QString reason;         // why a run failed, in the log's words
    QString summary;        // how the run's files ended ("10 done, 1 failed, 0 skipped"), once it has
};

// Follows the active run for the front ends: the worker reports what it does
// (which file, how far, how fast); the window and the console read snapshots
// whenever they redraw. Any thread may call.
class RunMonitor {
public:
    void run_started(RunKind kind);
    // The run is over: Finished or Stopped, unless a failure was reported;
    // `summary` tells how its files ended.
    void run_ended(RunPhase phase, const QString& summary = {});
    // The run ends for a reason the user must act on; `log_line` is what the
    // status log says of it.
    void fail(const QString& log_line);

    // Paths of the files that come after the current one, asked when a file begins.
    void set_remaining(std::function<QStringList()> remaining);
    // A file's length when it was probed already (nothing when it was not); asked
    // for the files still to come.
    void set_known_duration(std::function<std::optional<double>(const QString&)> known_duration);

    // A file of the run begins on the calling thread (again, on a retry: it
    // counts once); each thread that encodes is one of the run's slots. `rest`:
    // the files that come after it, when the caller knows them (else the
    // remaining files are asked for).
    void begin_file(const QString& path, qint64 total_files, std::optional<QStringList> rest = std::nullopt);
    // The calling thread's file is over (done, failed or skipped).
    void end_file();
    // `path` is handed to a slot of its own now; files handed over so are
    // shown in that order, whichever thread begins first.
    void hand_over(const QString& path);
    // Whether the calling thread's file is the current one (the first begun of
    // those encoding), whose progress the per-file bar shows.
    bool leads() const;
    // ffmpeg starts on the calling thread's file, whose length is `duration`.
    void encode_started(std::optional<double> duration);
    // The run is paused or goes on. ffmpeg's own speed counts a paused child's
    // stopped time as if it were encoding; the speed and time left shown leave
    // that time out.
    void set_paused(bool paused);
    // An ffmpeg status line of the calling thread's file said how far (seconds,
    // percent) and how fast it is.
    void encode_progress(std::optional<double> position, std::optional<double> percent, std::optional<double> speed);

    // Something the user should see although no run changed (a refused start).
    void notice(const QString& line);
    // The latest notice and its number (0: none yet).
    std::pair<int, QString> last_notice() const;

    RunSnapshot snapshot() const;

private:
    // What one thread's file has reported.
    struct Slot {
        QString path;
        quint64 order = 0;  // when it began, among the run's files
        bool active = false;
        std::optional<double> duration;
        std::optional<double> position;
        std::optional<double> percent;
        std::optional<double> speed;
        QElapsedTimer encode_clock;  // since its ffmpeg started
        qint64 pause_mark_ms = 0;    // the run's paused time when its ffmpeg started
    };
    qint64 bytes_of(const QString& path);
    qint64 paused_total_ms() const;
    Slot* own_slot();
    const Slot* lead_slot() const;

    mutable QMutex mutex_;
    RunSnapshot state_;
    QElapsedTimer clock_;
    QElapsedTimer pause_clock_;  // since the current pause began, while paused
    qint64 paused_ms_ = 0;       // of the run, pauses that ended
    std::function<QStringList()> remaining_;
    std::function<std::optional<double>(const QString&)> known_duration_;
    QHash<Qt::HANDLE, Slot> slots_;
    quint64 next_order_ = 0;
    QHash<QString, quint64> handed_over_;  // the order files were handed to their slots
    QStringList begun_;
    std::vector<RemainingFile> rest_;
    QHash<QString, qint64> sizes_;      // stat once per path
    QHash<QString, double> durations_;  // lengths ffmpeg was started with
    double measured_seconds_ = 0;       // of the files whose length and size are known
    qint64 measured_bytes_ = 0;
    int notice_number_ = 0;
    QString notice_;
};

// "Idle", "Encoding 2 of 5: a.mp4", "Paused", "Failed: Source folder is invalid." …
// `probing`: how many added files still wait for their probe.
QString run_state_text(const RunSnapshot& snapshot, const RunState& flags, int probing = 0);

// 75 → "1:15", 3725 → "1:02:05".
QString format_clock(double seconds);

// A log line without its leading symbol: "❌ Source folder is invalid." → "Source folder is invalid."
QString without_symbol(const QString& line);

}  // namespace korva
