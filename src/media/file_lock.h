#pragma once

#include <QString>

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

    bool valid() const;
    const QString& path() const { return path_; }
    // Gives up the lock; the file stays.
    void release();
    // Removes the file, only while its name still leads to the file we made
    // (never a link or another file put in its place), and gives up the lock.
    void remove();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    QString path_;
};

// Removes `path` when it is a plain file (not a link) that nobody holds locked.
// True when it was removed.
bool remove_if_unlocked(const QString& path);

}  // namespace korva
