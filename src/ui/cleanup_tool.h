#pragma once

#include <QObject>
#include <QPointer>

#include <thread>

class QPushButton;

namespace korva {

class AppContext;
class Dialogs;

// The Cleanup tab's "Run Cleanup Now": asks for a folder, then strips the
// suffixes off a background thread so the window stays responsive; the
// button is disabled and the pointer busy until the walk is over.
class CleanupTool : public QObject {
    Q_OBJECT
public:
    CleanupTool(AppContext& ctx, Dialogs& dialogs, QPushButton* button);
    ~CleanupTool() override;

    void run_manual_cleanup();
    bool running() const { return worker_.joinable(); }
    // Waits for a walk under way (the program is ending).
    void wait();

private:
    void done();

    AppContext& ctx_;
    Dialogs& dialogs_;
    QPointer<QPushButton> button_;
    std::thread worker_;
    bool cursor_set_ = false;
};

}  // namespace korva
