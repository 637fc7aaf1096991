#pragma once

#include "core/app_context.h"
#include "core/run_view.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace korva::test {

// Folder of the built program, with ffmpeg, ffprobe and ffplay beside it.
QString bin_dir();
QString ffmpeg();
QString ffprobe();
// A test helper program built beside the tests.
QString helper(const QString& name);

// Makes a short test clip with the real ffmpeg; returns its path (empty on failure).
QString make_clip(const QString& folder, const QString& name, double seconds = 0.5, const QString& size = "64x64",
                  bool with_audio = true);
// A clip whose sound is 16-bit PCM, which an mp4 file cannot hold: copying its
// audio into mp4 fails in ffmpeg itself, a failure that depends on the source
// and so is only found when the file's turn comes.
QString make_pcm_clip(const QString& folder, const QString& name);

// A view port that records every call, for asserting what a user would see.
class RecordingView : public RunView {
public:
    struct Message {
        MessageKind kind;
        QString title;
        QString text;
    };

    void append_status(const QString& line) override;
    void append_debug(const QString& line) override;
    void append_history(const QString& line) override;
    void set_stats_text(const QString& text) override;
    void set_current_file(const QString& text) override;
    void set_progress(double percent, const QString& label) override;
    // Recorded like set_progress, with the label the bar already had.
    void set_progress_bar(double percent) override;
    void set_total_progress(double percent, const QString& label) override;
    void refresh_queue_row(qint64 id) override;
    void refresh_queue() override;
    void queue_rows_added(const std::vector<qint64>& ids) override;
    void show_message(MessageKind kind, const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;

    QStringList status() const;
    QStringList debug() const;
    QStringList history() const;
    QString stats() const;
    QString current_file() const;
    std::vector<double> progress() const;
    QStringList progress_labels() const;
    std::vector<double> total_progress() const;
    std::vector<Message> messages() const;
    QStringList questions() const;
    std::vector<qint64> added_rows() const;
    std::vector<qint64> refreshed_rows() const;

    // What the next questions answer.
    void answer_questions(bool yes);
    // Called with every debug line as it is written (on the writing thread).
    void on_debug_line(std::function<void(const QString&)> hook);

private:
    mutable QMutex mutex_;
    QStringList status_, debug_, history_, progress_labels_, questions_;
    QString stats_, current_file_;
    std::vector<double> progress_, total_progress_;
    std::vector<Message> messages_;
    std::vector<qint64> refreshed_rows_;
    std::vector<qint64> added_rows_;
    bool answer_ = false;
    std::function<void(const QString&)> debug_hook_;
};

// A context with the real tools and a recording view; encodes default
// to a fast encoder so tests stay quick.
struct TestContext {
    TestContext();
    AppContext ctx{QStringLiteral("Linux")};
    RecordingView view;
};

// Checks `condition` every few milliseconds until it holds or `limit_ms` has
// passed, and says whether it held: a test waits for what it needs, never
// without end.
bool wait_until(const std::function<bool()>& condition, int limit_ms = 60000);

// Writes `bytes` to `path`, creating its folder; fails the test when it cannot.
void write_file(const QString& path, const QByteArray& bytes);
// The file's bytes, or nothing when it cannot be read.
QByteArray read_all(const QString& path);

// Makes an empty file (or, with `folder_too`, a folder) whose name is the raw
// bytes given, which need not be UTF-8; its folder is made first.
void write_raw_name(const QString& folder, const QByteArray& name, bool folder_too = false);
// Whether an entry of that raw name is in `folder` (links not followed).
bool raw_exists(const QString& folder, const QByteArray& name);

// Whether a partial output in `folder` has bytes in it: ffmpeg writes into it,
// so the program's records hold it by then.
bool partial_file_written(const QString& folder);

// Everything below `folder`, links included and not followed, as sorted relative paths.
QStringList tree_of(const QString& folder);

// Writes an executable shell script (a stand-in tool) and returns its path.
QString write_script(const QString& folder, const QString& name, const QString& body);
// A stand-in ffmpeg whose encodes (calls that start with "-y") run `body`; every
// other call (the decode that checks a finished output, listings) goes to the
// real ffmpeg.
QString encode_stand_in(const QString& folder, const QString& name, const QString& body);

// Processes that are children of this test process, with their state letter (R, S, T, Z…).
QList<QPair<qint64, QChar>> child_processes();

}  // namespace korva::test
