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

    // While it lives, status lines written on the calling thread name `file`
    // ("[a.mp4] …") unless they already do: with several files encoding at
    // once, every line says which file it is about.
    class FileLabel {
    public:
        explicit FileLabel(const QString& file);
        ~FileLabel();
        FileLabel(const FileLabel&) = delete;
        FileLabel& operator=(const FileLabel&) = delete;

    private:
        QString previous_;
    };

private:
    std::atomic<RunView*> view_{nullptr};
    std::atomic<std::FILE*> debug_console_{stdout};
};

}  // namespace korva
