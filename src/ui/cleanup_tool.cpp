/*
 * Runs the manual suffix cleanup on a worker thread, so the window stays responsive during the
 * renaming. A click reads the settings, asks for a folder, disables the button and starts the
 * worker; when finished, the worker queues done() on the object's own thread, which joins it and
 * restores the interface. worker_, cursor_set_ and the button are touched only on that thread,
 * while the worker uses its own copies of the inputs.
 */
#include "ui/cleanup_tool.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "services/suffix_cleanup.h"

#include <QApplication>
#include <QPushButton>

namespace korva {

CleanupTool::CleanupTool(AppContext& ctx, Dialogs& dialogs, QPushButton* button)
    : ctx_(ctx), dialogs_(dialogs), button_(button)
{
    if (button_)
        connect(button_, &QPushButton::clicked, this, &CleanupTool::run_manual_cleanup);
}

CleanupTool::~CleanupTool()
{
    // The worker uses `this` and ctx_, so it has to end before the members go. This blocks until
    // the renaming is finished.
    wait();
}

void CleanupTool::run_manual_cleanup()
{
    // Assigning to a std::thread that is still joinable ends the program, so a second run must not
    // start.
    if (running())
        return;
    // The settings count as they stand when the button is pressed.
    const QStringList file_suffixes = cleanup_suffix_list(ctx_.settings.cleanup_file_suffix_input.get());
    const QStringList folder_suffixes = cleanup_suffix_list(ctx_.settings.cleanup_folder_suffix_input.get());
    const bool files = ctx_.settings.cleanup_rename_files.get();
    const bool folders = ctx_.settings.cleanup_rename_folders.get();

    const QString folder = dialogs_.choose_folder(QStringLiteral("Select folder to clean"));
    if (folder.isEmpty()) {
        ctx_.log(QStringLiteral("⚠️ Cleanup cancelled: no folder selected."));
        return;
    }

    if (button_)
        button_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Override cursors form a stack, so each one set needs exactly one restore; this flag records
    // that one is due.
    cursor_set_ = true;
    // Every line comes from the worker, so the log keeps their order.
    worker_ = std::thread([this, folder, file_suffixes, folder_suffixes, files, folders] {
        if (files) {
            ctx_.log(
                QStringLiteral("🧽 Cleaning filenames using suffixes: %1").arg(format_suffix_list(file_suffixes)));
            clean_filenames(ctx_, folder, file_suffixes);
        }
        if (folders) {
            ctx_.log(QStringLiteral("🧽 Cleaning folder names using suffixes: %1")
                         .arg(format_suffix_list(folder_suffixes)));
            clean_folders(ctx_, folder, folder_suffixes);
        }
        ctx_.log(QStringLiteral("✅ Manual cleanup complete."));
        // Queued, because done() joins this very thread and touches widgets, so it must run on the
        // object's thread.
        QMetaObject::invokeMethod(this, &CleanupTool::done, Qt::QueuedConnection);
    });
}

void CleanupTool::done()
{
    // The worker's last step was queuing this call, so the join hardly waits. After an earlier
    // wait() there is nothing left to join or restore, and only the button is enabled again.
    if (worker_.joinable())
        worker_.join();
    if (cursor_set_) {
        QApplication::restoreOverrideCursor();
        cursor_set_ = false;
    }
    if (button_)
        button_->setEnabled(true);
}

// Blocks the calling thread until a running cleanup ends; does nothing when none was started. The
// button is left alone.
void CleanupTool::wait()
{
    if (worker_.joinable())
        worker_.join();
    if (cursor_set_) {
        QApplication::restoreOverrideCursor();
        cursor_set_ = false;
    }
}

}  // namespace korva
