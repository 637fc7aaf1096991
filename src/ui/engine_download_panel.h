#pragma once

#include "upscale/ai_engine_download.h"

#include <QElapsedTimer>
#include <QObject>

#include <thread>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace korva {

class AppContext;
class MainWindow;

// The AI engine download as the window runs it: on a thread of its own, with
// its bytes and speed in the status bar beside a Cancel button, while the rest
// of the window stays free to use. The download button waits while it runs.
class EngineDownloadPanel : public QObject {
    Q_OBJECT
public:
    EngineDownloadPanel(AppContext& ctx, MainWindow* window, QPushButton* button, QObject* parent = nullptr);
    ~EngineDownloadPanel() override;

    // Starts the download unless one runs already.
    void start();
    bool busy() const { return worker_.joinable(); }
    // Gives the download up; it ends within a second.
    void cancel();
    // Cancels and waits for the download thread (the program is ending).
    void stop_and_wait();

    // Bounds for the downloads this panel starts.
    EngineDownloadLimits limits;

private:
    void refresh();
    void finished();

    AppContext& ctx_;
    QPushButton* button_;
    QWidget* box_;
    QLabel* label_;
    QPushButton* cancel_;
    QTimer* timer_;
    QElapsedTimer clock_;
    EngineDownloadProgress progress_;
    std::thread worker_;
};

// "1.2 MB of 3.0 MB · 98.00 KB/s": what a download has moved so far.
QString download_progress_text(qint64 received, qint64 total, qint64 elapsed_ms);

}  // namespace korva
