#pragma once

#include "core/run_view.h"

#include <QStringList>

#include <cstdio>
#include <mutex>

namespace korva::cli {

// The view port on a console: status lines go to standard output as they
// come, messages to standard error; the history is kept for the report.
// Bars, labels and queue rows have nothing to show here. On a terminal one
// more line, rewritten in place below the status lines, shows the progress.
// Any thread may call.
class ConsoleView final : public RunView {
public:
    struct Mode {
        bool live = false;   // standard output is a terminal: keep a progress line
        bool quiet = false;  // status lines only when they report an error
        int columns = 80;    // the terminal's width; the progress line never wraps
    };

    explicit ConsoleView(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}
    ConsoleView(Mode mode, std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err), mode_(mode) {}

    void append_status(const QString& line) override;
    // Debug lines reach the console through the logger's own stream.
    void append_debug(const QString&) override {}
    void append_history(const QString& line) override;
    void set_stats_text(const QString&) override {}
    void set_current_file(const QString&) override {}
    void set_progress(double, const QString&) override {}
    void set_progress_bar(double) override {}
    void set_total_progress(double, const QString&) override {}
    void refresh_queue_row(qint64) override {}
    void refresh_queue() override {}
    void queue_rows_added(const std::vector<qint64>&) override {}
    void show_message(MessageKind kind, const QString& title, const QString& text) override;
    // Nobody can answer: the question is printed and answered no.
    bool ask_yes_no(const QString& title, const QString& text) override;

    // What the History pane would hold: every line followed by a line break.
    QString history_text() const;

    // Shows `text` as the progress line (live mode only), cut to the terminal's width.
    void set_live_line(const QString& text);
    // Takes the progress line away, leaving the cursor at the start of an empty line.
    void clear_live_line();
    // A line printed whatever the mode (the closing summary).
    void print_line(const QString& line);

private:
    void write(std::FILE* stream, const QString& line);
    void put(std::FILE* stream, const QByteArray& bytes);

    std::FILE* const out_;
    std::FILE* const err_;
    const Mode mode_;
    QString live_;  // the progress line on screen, empty when none
    mutable std::mutex mutex_;
    QStringList history_;
};

}  // namespace korva::cli
