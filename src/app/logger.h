#pragma once

#include <QString>

#include <atomic>

namespace korva {

class RunView;

// The two log sinks. `debug` always reaches standard output first and the
// Debug Log pane only once a view is attached; `log` writes the Status Log.
class Logger {
public:
    void attach(RunView* view) { view_.store(view); }
    RunView* view() const { return view_.load(); }

    void log(const QString& message) const;
    void debug(const QString& message) const;

private:
    std::atomic<RunView*> view_{nullptr};
};

}  // namespace korva
