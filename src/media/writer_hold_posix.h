#pragma once

// POSIX only: a regular file held while it is removed, so that no process
// starts writing into it unnoticed. The one place for the rule; writer_state
// and the safe deletions all go through it.
#include "media/writer_check.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace korva {

enum class WriterLook {
    Best,      // a lease where one can be taken, the look through /proc otherwise
    ScanOnly,  // the look through /proc alone
};

// Opens the regular file `name` in the folder `dir_fd` (never through a link)
// and finds out whether a process has it open for writing. While the hold
// lives and a lease was taken, a process opening the file for writing waits
// for us: the entry can be removed with nobody writing into it unnoticed.
class WriterHold {
public:
    // `seen`: the entry as looked at a moment ago (fstatat without following).
    WriterHold(int dir_fd, const QByteArray& name, const struct stat& seen, WriterLook look = WriterLook::Best);
    ~WriterHold();
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;

    // Whether the file opened is still the entry seen (identity, size, times);
    // when not, the state means nothing.
    bool same() const { return same_; }
    WriterState state() const { return state_; }
    const QString& reason() const { return reason_; }
    // Asked right before the removal: false (and the state becomes Writing)
    // when a process has begun to open the file for writing since the lease
    // was taken; it waits for us and then finds the file still there.
    bool still_free();

private:
    int fd_ = -1;
    bool leased_ = false;
    bool same_ = false;
    WriterState state_ = WriterState::Unknown;
    QString reason_;
};

// The look through /proc for a process holding the file `file` open for
// writing (Linux; Unknown elsewhere). Fills `reason` as writer_state does.
WriterState scan_for_writers(const struct stat& file, QString* reason);

}  // namespace korva
