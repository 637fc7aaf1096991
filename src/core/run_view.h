#pragma once

#include <QString>

#include <vector>

namespace korva {

enum class MessageKind { Info, Warning, Error };

// Everything core code shows to the user goes through this port. The window
// implements it by carrying each call out on the window thread in call order;
// the console front end prints; tests record.
class RunView {
public:
    virtual ~RunView() = default;

    // Text panes: each call is one line.
    virtual void append_status(const QString& line) = 0;
    virtual void append_debug(const QString& line) = 0;
    virtual void append_history(const QString& line) = 0;
    // The statistics pane is rewritten as a whole.
    virtual void set_stats_text(const QString& text) = 0;

    virtual void set_current_file(const QString& text) = 0;
    // `percent` 0..100; `label` is what the percent label shows ("42.5%").
    virtual void set_progress(double percent, const QString& label) = 0;
    // Moves the per-file bar only; its percent label keeps what it shows.
    virtual void set_progress_bar(double percent) = 0;
    virtual void set_total_progress(double percent, const QString& label) = 0;

    // Redraw the queue row of item `id` from the queue's current data, or all rows.
    virtual void refresh_queue_row(qint64 id) = 0;
    virtual void refresh_queue() = 0;
    // New items were appended to the queue: show their rows at the end.
    virtual void queue_rows_added(const std::vector<qint64>& ids)
    {
        (void)ids;
        refresh_queue();
    }

    // Shown to the user; a worker calling these waits until the box is closed.
    virtual void show_message(MessageKind kind, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
};

}  // namespace korva
