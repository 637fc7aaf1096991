#pragma once

#include <QString>

namespace korva {

// Picks, from the lines a failing tool prints, the one that says why it
// failed ("…: No space left on device"), so the user sees the reason without
// the debug log. ffmpeg ends with a generic "Conversion failed!"; the line
// that names the cause comes before it.
class FailureCause {
public:
    // Every line the tool printed, in order.
    void see(const QString& line);
    // The cause, or a plain description of the exit status when no line told one.
    QString text(int exit_code) const;
    // A line said the output could not be written whole (a full disk, a quota,
    // a trailer or close that failed): some ffmpeg builds end such a run with
    // status 0 all the same. `text` then tells that line.
    bool write_failed() const { return !write_failure_.isEmpty(); }

private:
    QString specific_;
    QString generic_;
    QString write_failure_;
};

}  // namespace korva
