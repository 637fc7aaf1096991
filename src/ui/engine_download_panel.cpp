/*
 * Runs one AI engine download at a time on a worker thread and shows its bytes and speed in the
 * window's status bar. start() resets the shared progress record and launches the thread, a timer
 * redraws the label from that record, and cancel() raises a flag in it. The thread's last act
 * queues finished(), which joins it and puts the controls back.
 */
#include "ui/engine_download_panel.h"

#include "core/app_context.h"
#include "encode/history.h"
#include "services/http_client.h"
#include "ui/main_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace korva {

namespace {

constexpr int kRefreshMs = 250;

}  // namespace

QString download_progress_text(qint64 received, qint64 total, qint64 elapsed_ms)
{
    QString text = format_size(received);
    if (total > 0)
        text += QStringLiteral(" of %1").arg(format_size(total));
    // No speed is shown during the first second, which also keeps a zero time out of the division.
    // 3,000,000 bytes in 2,000 ms give 1,500,000 bytes a second.
    if (elapsed_ms >= 1000) {
        const double per_second = static_cast<double>(received) * 1000.0 / static_cast<double>(elapsed_ms);
        text += QStringLiteral(" · %1/s").arg(format_size(static_cast<qint64>(per_second)));
    }
    return text;
}

EngineDownloadPanel::EngineDownloadPanel(AppContext& ctx, MainWindow* window, QPushButton* button, QObject* parent)
    : QObject(parent), ctx_(ctx), button_(button), box_(new QWidget), label_(new QLabel),
      cancel_(new QPushButton(QStringLiteral("Cancel"))), timer_(new QTimer(this))
{
    box_->setObjectName(QStringLiteral("engine_download_box"));
    label_->setObjectName(QStringLiteral("engine_download_label"));
    cancel_->setObjectName(QStringLiteral("engine_download_cancel"));
    cancel_->setToolTip(QStringLiteral("Stop the AI engine download and remove what has arrived"));
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_);
    row->addWidget(cancel_);
    window->statusBar()->addPermanentWidget(box_);
    box_->hide();
    connect(cancel_, &QPushButton::clicked, this, &EngineDownloadPanel::cancel);
    connect(timer_, &QTimer::timeout, this, &EngineDownloadPanel::refresh);
}

EngineDownloadPanel::~EngineDownloadPanel()
{
    stop_and_wait();
}

void EngineDownloadPanel::start()
{
    // busy() stays true until the thread has been joined, even when the download itself is over.
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (busy())
        return;
    progress_.received = 0;
    progress_.total = -1;
    progress_.cancel = false;
    button_->setEnabled(false);
    cancel_->setEnabled(true);
    clock_.start();
    refresh();
    box_->show();
    timer_->start(kRefreshMs);
    worker_ = std::thread([this] {
        // The program's exit waits for this thread, so the HTTP library stays up.
        if (std::optional<NetworkUse> use = NetworkUse::acquire())
            download_ai_engine(ctx_, limits, &progress_);
        // Queued, so finished() runs on the thread this object lives in, where widgets may be
        // touched and the worker can be joined; a thread cannot join itself.
        QMetaObject::invokeMethod(this, &EngineDownloadPanel::finished, Qt::QueuedConnection);
    });
}

void EngineDownloadPanel::cancel()
{
    progress_.cancel = true;
    cancel_->setEnabled(false);
    label_->setText(QStringLiteral("⬇️ AI engine: cancelling…"));
}

void EngineDownloadPanel::stop_and_wait()
{
    progress_.cancel = true;
    if (worker_.joinable())
        worker_.join();
}

void EngineDownloadPanel::refresh()
{
    // Keeps the next timer tick from overwriting the "cancelling…" text.
    if (progress_.cancel)
        return;
    label_->setText(QStringLiteral("⬇️ AI engine: ") +
                    download_progress_text(progress_.received, progress_.total, clock_.elapsed()));
}

void EngineDownloadPanel::finished()
{
    if (worker_.joinable())
        worker_.join();
    timer_->stop();
    box_->hide();
    button_->setEnabled(true);
}

}  // namespace korva
