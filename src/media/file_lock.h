#pragma once

#include "media/birth_id.h"

#include <QString>

#include <functional>
#include <optional>

namespace korva {

// A file of ours that stays locked while we use it, so that another run (or
// this one after a crash) can tell a live file from a leftover. The lock goes
// with the process: a killed program leaves the file unlocked.
class OwnedFile {
public:
    OwnedFile() = default;
    ~OwnedFile();
    OwnedFile(OwnedFile&& other) noexcept;
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    // Makes a new file at `path` (never an existing entry, never through a
    // link) and locks it. Fills `error` when it cannot.
    static OwnedFile create(const QString& path, QString* error);

    // Takes over a leftover of a run that is gone: the plain file at `path`
    // (never a link, never followed) that `proven` accepts by its identity,
    // asked before the file is even opened, and that nobody holds locked.
    // Held locked like a file we made; invalid when any of that fails.
    static OwnedFile take_leftover(const QString& path, const std::function<bool(const BirthId&)>& proven);

    bool valid() const;
    const QString& path() const { return path_; }
    // The identity of the file we hold; nothing when invalid.
    std::optional<BirthId> birth() const;
    // Gives up the lock; the file stays.
    void release();
    // Removes the file, only while its name still leads to the file we made
    // (never a link or another file put in its place), and gives up the lock.
    // True when it removed the file.
    bool remove();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    QString path_;
};

// Removes the leftover at `path` (see OwnedFile::take_leftover): a plain file,
// not a link, that nobody holds locked and that `proven` accepts. True when it
// was removed.
bool remove_if_unlocked(const QString& path, const std::function<bool(const BirthId&)>& proven);

}  // namespace korva
