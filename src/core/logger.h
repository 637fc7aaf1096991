#pragma once

#include <QString>

#include <atomic>
#include <cstdio>

namespace korva {

class RunView;

// The two log sinks. `debug` reaches the console first (standard output unless
// a front end chooses otherwise) and the Debug Log pane only once a view is
// attached; `log` writes the Status Log.
class Logger {
public:
    void attach(RunView* view) { view_.store(view); }
    RunView* view() const { return view_.load(); }

    // Where `debug` echoes its lines; nullptr echoes nowhere. The console
    // front end keeps standard output for status lines only.
    void set_debug_console(std::FILE* stream) { debug_console_.store(stream); }

    void log(const QString& message) const;
    void debug(const QString& message) const;

private:
    std::atomic<RunView*> view_{nullptr};
    std::atomic<std::FILE*> debug_console_{stdout};
};

}  // namespace korva
