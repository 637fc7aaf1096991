/*
 * Carries view updates from worker threads to the widgets. The public calls become Ops in ops_,
 * schedule arms a one-shot timer, and flush takes the whole batch and performs it on the window's
 * thread. mutex_ guards ops_, scheduled_ and shut_down_, and is not held while an Op runs. A
 * worker that needs a reply blocks on a Waiter, which flush, post or shut_down releases.
 */
#include "ui/qt_run_view.h"

#include "core/dialogs.h"
#include "queue/queue_manager.h"
#include "queue/queue_rows.h"
#include "queue/queue_table_model.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace korva {

// Shared by the blocked caller and its Op. The answer is written before done is released and read
// after it is acquired; if the Op is dropped, it stays false.
struct QtRunView::Waiter {
    QSemaphore done;
    bool answer = false;
};

// Short enough to feel live, long enough to gather a burst of lines.
constexpr int kFlushIntervalMs = 30;

QtRunView::QtRunView(MainWindow* window, Dialogs* dialogs, QueueManager* queue, QueueTableModel* model)
    : QObject(window), window_(window), dialogs_(dialogs), queue_(queue), model_(model), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setInterval(kFlushIntervalMs);
    connect(timer_, &QTimer::timeout, this, &QtRunView::flush);
}

QtRunView::~QtRunView()
{
    shut_down();
}

bool QtRunView::is_shut_down()
{
    QMutexLocker lock(&mutex_);
    return shut_down_;
}

bool QtRunView::on_window_thread() const
{
    return QThread::currentThread() == thread();
}

void QtRunView::append_line(QPlainTextEdit* pane, const QString& text)
{
    // A cursor of its own does the insertion, so the pane's current cursor is not replaced.
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QLatin1Char('\n'));
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void QtRunView::post_line(QPlainTextEdit* pane, const QString& line)
{
    if (!pane)
        return;
    {
        QMutexLocker lock(&mutex_);
        if (shut_down_)
            return;
        // Only the newest Op may be extended, which preserves call order. Status "a", status "b",
        // debug "c", status "d" become three Ops: "a\nb", "c" and "d".
        if (!ops_.empty() && ops_.back().pane == pane) {
            ops_.back().text += QLatin1Char('\n');
            ops_.back().text += line;
        } else {
            ops_.push_back(Op{pane, line, {}, {}});
        }
    }
    // Called after the lock is gone, because schedule locks the same non-recursive mutex.
    schedule();
}

void QtRunView::post(std::function<void()> action, std::shared_ptr<Waiter> waiter)
{
    {
        QMutexLocker lock(&mutex_);
        if (shut_down_) {
            // Without this release the asking thread would wait forever for an Op that is never
            // queued.
            if (waiter)
                waiter->done.release();
            return;
        }
        ops_.push_back(Op{nullptr, {}, std::move(action), std::move(waiter)});
    }
    schedule();
}

void QtRunView::schedule()
{
    {
        QMutexLocker lock(&mutex_);
        // A pending start already covers this Op. Not restarting the timer also means that a
        // steady stream of lines cannot keep delaying the flush.
        if (scheduled_)
            return;
        scheduled_ = true;
    }
    // A QTimer must be started on its own thread, so the start is sent there as a queued call.
    QMetaObject::invokeMethod(timer_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void QtRunView::flush()
{
    std::deque<Op> ops;
    {
        QMutexLocker lock(&mutex_);
        // Swapping the queue out frees the mutex while actions run, since these may open a box or
        // post again. Clearing scheduled_ under the same lock makes later posts arm a new timer.
        ops.swap(ops_);
        scheduled_ = false;
    }
    for (Op& op : ops) {
        if (op.pane) {
            if (window_)
                append_line(op.pane, op.text);
        } else if (op.action && window_) {
            op.action();
        }
        // Released even if the window is gone and the action was skipped.
        if (op.waiter)
            op.waiter->done.release();
    }
}

void QtRunView::shut_down()
{
    // Queued Ops are discarded unrun, but their waiters are released. A second call, as from the
    // destructor, finds the queue empty.
    std::deque<Op> ops;
    {
        QMutexLocker lock(&mutex_);
        shut_down_ = true;
        ops.swap(ops_);
    }
    for (Op& op : ops)
        if (op.waiter)
            op.waiter->done.release();
}

void QtRunView::append_status(const QString& line)
{
    post_line(window_ ? window_->status_tab : nullptr, line);
}

void QtRunView::append_debug(const QString& line)
{
    post_line(window_ ? window_->debug_tab : nullptr, line);
}

void QtRunView::append_history(const QString& line)
{
    post_line(window_ ? window_->history_tab : nullptr, line);
}

void QtRunView::set_stats_text(const QString& text)
{
    post([this, text] {
        window_->stats_tab->setPlainText(text);
        window_->stats_tab->verticalScrollBar()->setValue(window_->stats_tab->verticalScrollBar()->maximum());
    });
}

void QtRunView::set_current_file(const QString& text)
{
    post([this, text] { window_->current_file_label->setText(text); });
}

static void show_bar(QProgressBar* bar, QLabel* label, double percent, const QString& text)
{
    // Clamped, then rounded: 99.5 gives 100, and so does 120.
    bar->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
    label->setText(text);
}

void QtRunView::set_progress(double percent, const QString& label)
{
    post([this, percent, label] { show_bar(window_->progress, window_->progress_percent_label, percent, label); });
}

void QtRunView::set_progress_bar(double percent)
{
    post([this, percent] {
        window_->progress->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
    });
}

void QtRunView::set_total_progress(double percent, const QString& label)
{
    post([this, percent, label] {
        show_bar(window_->total_progress, window_->total_progress_percent_label, percent, label);
    });
}

void QtRunView::refresh_queue_row(qint64 id)
{
    post([this, id] { refresh_rows(*queue_, *model_, {id}); });
}

void QtRunView::refresh_queue()
{
    post([this] { refresh_all_rows(*queue_, *model_); });
}

void QtRunView::queue_rows_added(const std::vector<qint64>& ids)
{
    post([this, ids] { append_rows(*queue_, *model_, ids); });
}

void QtRunView::show_message(MessageKind kind, const QString& title, const QString& text)
{
    // Waiting here would deadlock, as this is the thread that runs flush. Flushing first shows
    // earlier updates before the box opens.
    if (on_window_thread()) {
        flush();
        if (!is_shut_down())
            dialogs_->message(kind, title, text);
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    post([this, kind, title, text] { dialogs_->message(kind, title, text); }, waiter);
    waiter->done.acquire();
}

bool QtRunView::ask_yes_no(const QString& title, const QString& text)
{
    if (on_window_thread()) {
        flush();
        return !is_shut_down() && dialogs_->ask_yes_no(title, text);
    }
    auto waiter = std::make_shared<Waiter>();
    // The action uses a plain pointer; the Op and this blocked call both keep the Waiter alive
    // while it runs.
    Waiter* raw = waiter.get();
    post([this, raw, title, text] { raw->answer = dialogs_->ask_yes_no(title, text); }, waiter);
    waiter->done.acquire();
    return waiter->answer;
}

}  // namespace korva
