#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QTimer;

namespace korva {

class AppContext;
class Dialogs;
class MainWindow;
class QueueManager;
class RunStarter;
class SnapshotProber;
class WatchWorker;

// The Run box's "Watch this folder": while it is on, videos that appear or
// change beneath the source folder are added to the queue once they have
// settled, and the queue runs them. The looking runs on a thread of its own,
// so a large tree never holds up the window. The status bar and the Queue tab
// say that the window is watching.
class WatchSwitch : public QObject {
    Q_OBJECT
public:
    WatchSwitch(AppContext& ctx, MainWindow* window, Dialogs& dialogs, QueueManager& queue, SnapshotProber& prober,
                RunStarter& starter, QObject* parent = nullptr);
    ~WatchSwitch() override;

    bool watching() const { return thread_ != nullptr; }

private:
    void turn(bool on);
    void stop();
    void show_state();
    // Settled files go into the queue, which runs them.
    void take(const QStringList& files);
    // Tells the looking thread of the outputs the queue has written.
    void tell_outputs();

    AppContext& ctx_;
    MainWindow* window_;
    Dialogs& dialogs_;
    QueueManager& queue_;
    SnapshotProber& prober_;
    RunStarter& starter_;
    QThread* thread_ = nullptr;
    WatchWorker* worker_ = nullptr;  // lives on `thread_`
    QTimer* outputs_timer_;
    QString folder_;
};

}  // namespace korva
