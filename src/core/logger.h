#pragma once

#include <QString>

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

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

    // Holds the status lines of one thread back until it is opened, then lets
    // them out in the order they were written: a file's lines wait until the
    // file before it has said everything, though its encode has begun.
    class Gate {
    public:
        explicit Gate(const Logger& logger) : logger_(logger) {}
        // Writes what was held; from now on lines pass at once.
        void open();
        // Holds `line`, or false once open.
        bool hold(const QString& line);

    private:
        const Logger& logger_;
        std::mutex mutex_;
        bool open_ = false;
        QStringList held_;
    };
    // The gate status lines of the calling thread pass through; none by default.
    static void set_thread_gate(std::shared_ptr<Gate> gate);

private:
    std::atomic<RunView*> view_{nullptr};
    std::atomic<std::FILE*> debug_console_{stdout};
};

}  // namespace korva
