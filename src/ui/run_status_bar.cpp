/*
 * Keeps the status bar, the pause button and the running rows in step with the run by polling. A
 * timer calls refresh(), which takes one snapshot from the monitor and derives the texts from it,
 * while the pause state comes from ctx_.run. Percentages and the pause state are passed on to
 * QueueRowColors, which ignores unchanged values.
 */
#include "ui/run_status_bar.h"

#include "core/app_context.h"
#include "queue/queue_manager.h"
#include "ui/main_window.h"
#include "ui/queue_row_colors.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

namespace korva {

namespace {

constexpr int kRefreshMs = 250;
constexpr int kNoticeMs = 10000;

// Added files whose probe has not come in yet.
int probing_count(const QueueManager& queue)
{
    return queue.locked([](const std::vector<QueueItemPtr>& items) {
        int waiting = 0;
        for (const QueueItemPtr& item : items)
            waiting += item->snapshots_pending ? 1 : 0;
        return waiting;
    });
}

void show(QLabel* label, const QString& text)
{
    // Unchanged text is not set again, sparing the label needless work on each tick; empty text
    // hides the label.
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace

RunStatusBar::RunStatusBar(AppContext& ctx, const QueueManager& queue, MainWindow* window, QObject* parent)
    : QObject(parent), ctx_(ctx), queue_(queue), window_(window), timer_(new QTimer(this))
{
    // Must come before the first refresh(), so a notice older than this object is not shown as
    // new.
    notice_shown_ = ctx_.monitor.last_notice().first;
    connect(timer_, &QTimer::timeout, this, &RunStatusBar::refresh);
    timer_->start(kRefreshMs);
    refresh();
}

void RunStatusBar::refresh()
{
    const RunSnapshot s = ctx_.monitor.snapshot();
    const QString state = run_state_text(s, ctx_.run, probing_count(queue_));
    show(window_->run_state_label, state);
    window_->run_state_label->setToolTip(state);

    const bool paused = ctx_.run.paused;
    if (window_->pause_button->isChecked() != paused)
        window_->pause_button->setChecked(paused);
    window_->pause_button->setToolTip(paused ? QStringLiteral("Resume the run") : QStringLiteral("Pause the run"));
    // The rows are skipped if the view's model is of another class.
    if (auto* rows = qobject_cast<QueueRowColors*>(window_->queue_tv->model())) {
        rows->set_paused(paused);
        // Stays empty unless several files encode at once; passing the empty hash on also clears
        // percentages left from before.
        QHash<QString, double> percents;
        if (s.phase == RunPhase::Running && s.encoding > 1)
            for (const RunningFile& f : s.running)
                if (f.percent)
                    percents.insert(f.path, *f.percent);
        rows->set_running_progress(percents);
    }

    const bool running = s.phase == RunPhase::Running;
    show(window_->speed_label, running && s.speed ? QStringLiteral("Speed %1×").arg(*s.speed, 0, 'f', 2) : QString());
    QString left;
    // The run's time is added only to a known file time, so without the latter the label stays
    // hidden.
    if (running && s.left.file) {
        left = QStringLiteral("File %1 left").arg(format_clock(*s.left.file));
        if (s.left.run)
            left += QStringLiteral(" · Run %1 left").arg(format_clock(*s.left.run));
    }
    show(window_->time_left_label, left);
    // A run that failed with no time elapsed shows no clock, while other ended runs keep theirs.
    const bool ran = running || s.phase == RunPhase::Finished || s.phase == RunPhase::Stopped ||
                     (s.phase == RunPhase::Failed && s.elapsed_ms > 0);
    show(window_->elapsed_label,
         ran ? QStringLiteral("Elapsed %1").arg(format_clock(static_cast<double>(s.elapsed_ms) / 1000.0)) : QString());

    const auto [number, text] = ctx_.monitor.last_notice();
    // Notices are told apart by number, so the same wording under a new number is shown again.
    if (number != notice_shown_) {
        notice_shown_ = number;
        window_->statusBar()->showMessage(text, kNoticeMs);
    }
}

}  // namespace korva
