#pragma once

#include "core/run_view.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QTimer;

namespace korva {

class Dialogs;
class MainWindow;
class QueueManager;
class QueueTableModel;

// The window's side of the view port. Calls from any thread are queued and
// carried out on the window thread in call order; runs of lines for the same
// pane are appended in one go, so thousands of ffmpeg lines keep the window
// responsive. A worker asking a question waits until the box is closed.
class QtRunView : public QObject, public RunView {
    Q_OBJECT
public:
    QtRunView(MainWindow* window, Dialogs* dialogs, QueueManager* queue, QueueTableModel* model);
    ~QtRunView() override;

    void append_status(const QString& line) override;
    void append_debug(const QString& line) override;
    void append_history(const QString& line) override;
    void set_stats_text(const QString& text) override;
    void set_current_file(const QString& text) override;
    void set_progress(double percent, const QString& label) override;
    void set_progress_bar(double percent) override;
    void set_total_progress(double percent, const QString& label) override;
    void refresh_queue_row(qint64 id) override;
    void refresh_queue() override;
    void queue_rows_added(const std::vector<qint64>& ids) override;
    void show_message(MessageKind kind, const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;

    // Carries out everything queued so far (window thread).
    void flush();
    // From now on nothing is shown; questions waiting or asked later answer "no".
    void shut_down();

    // Appends `text` and a line break at the end of `pane` and shows the end.
    static void append_line(QPlainTextEdit* pane, const QString& text);

private:
    struct Waiter;
    struct Op {
        QPlainTextEdit* pane = nullptr;  // set: append `text` to this pane
        QString text;
        std::function<void()> action;    // otherwise: run this
        std::shared_ptr<Waiter> waiter;  // released when the op has run or is dropped
    };

    void post_line(QPlainTextEdit* pane, const QString& line);
    void post(std::function<void()> action, std::shared_ptr<Waiter> waiter = {});
    void schedule();
    bool on_window_thread() const;
    bool is_shut_down();

    QPointer<MainWindow> window_;
    Dialogs* dialogs_;
    QueueManager* queue_;
    QueueTableModel* model_;
    QTimer* timer_;

    QMutex mutex_;
    std::deque<Op> ops_;
    bool scheduled_ = false;
    bool shut_down_ = false;
};

}  // namespace korva
