#pragma once

#include "app/run_view.h"

#include <QStringList>

#include <cstdio>
#include <mutex>

namespace korva::cli {

// The view port on a console: status lines go to standard output as they
// come, messages to standard error; the history is kept for the report.
// Bars, labels and queue rows have nothing to show here. Any thread may call.
class ConsoleView final : public RunView {
public:
    explicit ConsoleView(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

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

private:
    void write(std::FILE* stream, const QString& line);

    std::FILE* const out_;
    std::FILE* const err_;
    mutable std::mutex mutex_;
    QStringList history_;
};

}  // namespace korva::cli
