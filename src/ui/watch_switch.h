#pragma once

#include "encode/watch_ledger.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QTimer;

namespace korva {

class AppContext;
class Dialogs;
class FolderWatch;
class MainWindow;
class QueueManager;
class RunStarter;
class SnapshotProber;

// The Run box's "Watch this folder": while it is on, videos that appear or
// change beneath the source folder are added to the queue once they have
// settled, and the queue runs them. The status bar and the Queue tab say that
// the window is watching.
class WatchSwitch : public QObject {
    Q_OBJECT
public:
    WatchSwitch(AppContext& ctx, MainWindow* window, Dialogs& dialogs, QueueManager& queue, SnapshotProber& prober,
                RunStarter& starter, QObject* parent = nullptr);
    ~WatchSwitch() override;

    bool watching() const { return watch_ != nullptr; }
    // One look (the timer's tick): files that settled go into the queue.
    void tick();

private:
    void turn(bool on);
    void show_state();

    AppContext& ctx_;
    MainWindow* window_;
    Dialogs& dialogs_;
    QueueManager& queue_;
    SnapshotProber& prober_;
    RunStarter& starter_;
    QTimer* timer_;
    QElapsedTimer clock_;
    WatchLedger taken_;  // what this window took, as it was then
    std::unique_ptr<FolderWatch> watch_;
    QString folder_;
};

}  // namespace korva
