#pragma once

#include <QObject>

class QTimer;

namespace korva {

class AppContext;
class MainWindow;
class QueueManager;

// Keeps the window's status bar saying where things stand: the run's state,
// ffmpeg's speed, the time left for the file and the run, and the time the
// run has taken. It reads the run monitor a few times a second; a refused
// start shows as a passing message.
class RunStatusBar : public QObject {
    Q_OBJECT
public:
    RunStatusBar(AppContext& ctx, const QueueManager& queue, MainWindow* window, QObject* parent);

    // Redraws from the run as it stands now.
    void refresh();

private:
    AppContext& ctx_;
    const QueueManager& queue_;
    MainWindow* window_;
    QTimer* timer_;
    int notice_shown_ = 0;
};

}  // namespace korva
