#include "media/writer_check.h"

#include "media/fd_posix.h"
#include "media/stat_stamp_posix.h"
#include "media/writer_hold_posix.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace korva {

namespace {

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

#ifdef __linux__

// A lease break (a process opening the file for writing) is announced to the
// lease holder with a signal: SIGIO unless told otherwise, and SIGIO's default
// action ends the process. We ask for SIGURG instead, whose default action is
// to ignore it: nothing is installed in the process (a handler would let the
// signal interrupt waits in every other thread with EINTR), and a handler
// someone else put there is merely called. The notice itself is never needed:
// the lease lives only across the few calls of a removal, and `still_free`
// asks for a pending break with F_GETLEASE instead.
bool take_lease(int fd)
{
    return ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}

// ---- The look through /proc, where no lease can be taken ----------------

// A /proc file read whole; false (errno set) when it cannot be read.
bool read_proc_file(int proc_fd, const QByteArray& path, QByteArray* text)
{
    const Fd fd(::openat(proc_fd, path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text->append(buffer, n);
    }
}

bool gone(int code)
{
    return code == ENOENT || code == ESRCH;
}

// The numbers after `key` on its line of a /proc status file ("Uid:\t1000\t1000…").
std::vector<qint64> numbers_of(const QByteArray& status, const QByteArray& key)
{
    std::vector<qint64> numbers;
    const qsizetype at = status.startsWith(key) ? 0 : status.indexOf('\n' + key);
    if (at < 0)
        return numbers;
    const qsizetype start = at + (at == 0 ? 0 : 1) + key.size();
    const qsizetype end = status.indexOf('\n', start);
    const QList<QByteArray> words = status.mid(start, end < 0 ? -1 : end - start).simplified().split(' ');
    for (const QByteArray& word : words) {
        bool ok = false;
        const qint64 n = word.toLongLong(&ok);
        if (ok)
            numbers.push_back(n);
    }
    return numbers;
}

bool contains(const std::vector<qint64>& numbers, qint64 n)
{
    return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
}

// Whether a process whose open files we may not see is counted as one that
// may be writing `file`, which keeps the file ("unknown"): it runs as the
// file's owner, or the file lets its group (and the process is in it) or
// everyone write. Root's own processes (the system's daemons) are not counted
// unless root owns the file: root could write any file, and a user may never
// look at the open files of the dozens of daemons a system runs, so counting
// them would keep every file. A process whose users cannot be read is counted.
bool could_write(int proc_fd, const QByteArray& pid, const struct stat& file)
{
    QByteArray status;
    if (!read_proc_file(proc_fd, pid + "/status", &status))
        return !gone(errno);
    const std::vector<qint64> uids = numbers_of(status, "Uid:");
    if (uids.empty() || contains(uids, file.st_uid))
        return true;
    if (std::all_of(uids.begin(), uids.end(), [](qint64 uid) { return uid == 0; }))
        return false;
    if ((file.st_mode & S_IWGRP) &&
        (contains(numbers_of(status, "Gid:"), file.st_gid) || contains(numbers_of(status, "Groups:"), file.st_gid)))
        return true;
    return (file.st_mode & S_IWOTH) != 0;
}

QString process_name(int proc_fd, const QByteArray& pid)
{
    QByteArray raw;
    read_proc_file(proc_fd, pid + "/comm", &raw);
    const QString comm = QString::fromLocal8Bit(raw).trimmed();
    return QStringLiteral("process %1 (%2)").arg(QString::fromLatin1(pid), comm.isEmpty() ? QStringLiteral("?") : comm);
}

// The access mode in an fdinfo file's "flags:" line (octal), or -1.
int access_mode(const QByteArray& fdinfo)
{
    const qsizetype at = fdinfo.indexOf("flags:");
    if (at < 0)
        return -1;
    const qsizetype end = fdinfo.indexOf('\n', at);
    bool ok = false;
    const qint64 flags = fdinfo.mid(at + 6, end < 0 ? -1 : end - at - 6).trimmed().toLongLong(&ok, 8);
    return ok ? static_cast<int>(flags & O_ACCMODE) : -1;
}

enum class Seen { No, Writer, Hidden };

// Whether one of the process's descriptors has the file open for writing.
// The link of a descriptor carries its access mode in its own permission
// bits (w for a writable one), so descriptors open for reading only are
// passed over without following their links to their file systems; a
// writable one that leads to the file is confirmed by its fdinfo flags.
// Hidden when the folder, or a writable descriptor's link, cannot be followed.
Seen look_at_descriptors(int proc_fd, const QByteArray& pid, const struct stat& file)
{
    const Fd fds(::openat(proc_fd, (pid + "/fd").constData(), FOLDER_FLAGS));
    std::vector<QByteArray> names;
    if (!fds.valid() || !read_names(fds.get(), &names))
        return gone(errno) ? Seen::No : Seen::Hidden;
    bool hidden = false;
    for (const QByteArray& name : names) {
        struct stat link {};
        struct stat target {};
        if (::fstatat(fds.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            ((link.st_mode & S_IWUSR) && ::fstatat(fds.get(), name.constData(), &target, 0) != 0)) {
            hidden = hidden || !gone(errno);  // unless closed meanwhile
            continue;
        }
        if (!(link.st_mode & S_IWUSR) || target.st_dev != file.st_dev || target.st_ino != file.st_ino)
            continue;  // open for reading only, or another file
        QByteArray info;
        if (!read_proc_file(proc_fd, pid + "/fdinfo/" + name, &info) && gone(errno))
            continue;  // closed meanwhile
        if (access_mode(info) != O_RDONLY)
            return Seen::Writer;  // flags that cannot be read: the link said writable
    }
    return hidden ? Seen::Hidden : Seen::No;
}

// Whether the process maps the file shared and writable, which writes into
// the file without a descriptor: "start-end perms offset major:minor inode path".
// (The device shown is the file system's own; where stat shows another one,
// a btrfs subvolume, such a mapping is missed: the lease sees it.)
Seen look_at_mappings(int proc_fd, const QByteArray& pid, const struct stat& file)
{
    QByteArray maps;
    if (!read_proc_file(proc_fd, pid + "/maps", &maps))
        return gone(errno) ? Seen::No : Seen::Hidden;
    const QByteArray device = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0');
    const QByteArray inode = QByteArray::number(static_cast<qulonglong>(file.st_ino));
    // Read in place, line by line: most lines are passed over on their permissions alone.
    qsizetype start = 0;
    while (start < maps.size()) {
        qsizetype end = maps.indexOf('\n', start);
        if (end < 0)
            end = maps.size();
        const QByteArrayView line(maps.constData() + start, end - start);
        start = end + 1;
        const qsizetype perms = line.indexOf(' ') + 1;
        if (perms <= 0 || perms + 4 > line.size() || line[perms + 1] != 'w' || line[perms + 3] != 's')
            continue;
        const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
        if (fields.size() >= 5 && fields[3] == device && fields[4] == inode)
            return Seen::Writer;
    }
    return Seen::No;
}

// Whether /proc shows every process that could hold the file: not when this
// program runs in a PID namespace of its own (a container, a sandbox), nor
// when /proc hides other users' processes from a program that is not root.
bool proc_shows_everything(QString* why)
{
    static const QString problem = [] {
        const Fd proc(::open("/proc", FOLDER_FLAGS));
        if (!proc.valid())
            return QStringLiteral("/proc cannot be read: %1").arg(system_error(errno));
        QByteArray status;
        read_proc_file(proc.get(), "self/status", &status);
        if (numbers_of(status, "NSpid:").size() > 1)
            return QStringLiteral("this program runs in a process namespace of its own and cannot see the others");
        if (::geteuid() != 0) {
            QByteArray mounts;
            read_proc_file(proc.get(), "self/mountinfo", &mounts);
            for (const QByteArray& line : mounts.split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() < 5 || fields[4] != "/proc")
                    continue;
                for (const char* option : {"hidepid=2", "hidepid=invisible", "hidepid=4", "hidepid=ptraceable"})
                    if (line.contains(option))
                        return QStringLiteral("/proc hides the processes of other users");
            }
        }
        return QString();
    }();
    *why = problem;
    return problem.isEmpty();
}

#endif

}  // namespace

WriterState scan_for_writers(const struct stat& file, QString* reason)
{
    QString why;
    const auto answer = [reason, &why](WriterState state) {
        if (reason)
            *reason = why;
        return state;
    };
#ifdef __linux__
    if (!proc_shows_everything(&why))
        return answer(WriterState::Unknown);
    const Fd proc(::open("/proc", FOLDER_FLAGS));
    std::vector<QByteArray> pids;
    if (!proc.valid() || !read_names(proc.get(), &pids)) {
        why = QStringLiteral("/proc cannot be read: %1").arg(system_error(errno));
        return answer(WriterState::Unknown);
    }
    QString hidden;
    for (const QByteArray& pid : pids) {
        if (pid.isEmpty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const Seen descriptors = look_at_descriptors(proc.get(), pid, file);
        const Seen mappings = descriptors == Seen::Writer ? Seen::No : look_at_mappings(proc.get(), pid, file);
        if (descriptors == Seen::Writer || mappings == Seen::Writer) {
            why = QStringLiteral("%1 has it open for writing").arg(process_name(proc.get(), pid));
            return answer(WriterState::Writing);
        }
        // Kept looking: a writer seen later is the firmer answer.
        const bool hides = descriptors == Seen::Hidden || mappings == Seen::Hidden;
        if (hides && hidden.isEmpty() && could_write(proc.get(), pid, file))
            hidden = QStringLiteral("the open files of %1 cannot be looked at").arg(process_name(proc.get(), pid));
    }
    why = hidden;
    return answer(hidden.isEmpty() ? WriterState::None : WriterState::Unknown);
#else
    (void)file;
    why = QStringLiteral("this system does not tell which programs have a file open");
    return answer(WriterState::Unknown);
#endif
}

WriterHold::WriterHold(int dir_fd, const QByteArray& name, const struct stat& seen, WriterLook look)
{
    const FileStamp expected = stamp_from_stat(seen);
    // Non-blocking: a file with another program's lease on it (a file server's)
    // answers at once instead of waiting for that program to let go.
    fd_ = ::openat(dir_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        const int code = errno;
        if (code == ENOENT || code == ELOOP)
            return;  // gone, or a link now: not the entry seen
        struct stat now {};
        same_ = ::fstatat(dir_fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && stamp_from_stat(now) == expected;
        if (!same_)
            return;
        if (code == EWOULDBLOCK) {
            reason_ = QStringLiteral("another program holds a lease on it");
        } else if (code == EACCES || code == EPERM) {
            state_ = scan_for_writers(now, &reason_);  // not ours to read: ask /proc
        } else {
            reason_ = system_error(code);
        }
        return;
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) || !(stamp_from_stat(opened).id == expected.id)) {
        return;  // another file took its place
    }
    // Changed since it was seen but still the same file: no longer the entry
    // seen, yet whether it is being written is what the caller will want to say.
    same_ = stamp_from_stat(opened) == expected;
#ifdef __linux__
    if (look == WriterLook::Best) {
        if (take_lease(fd_)) {
            leased_ = true;
            state_ = WriterState::None;
            return;
        }
        if (errno == EAGAIN) {
            state_ = WriterState::Writing;
            return;
        }
        // EACCES (another user's file), EINVAL (a file system without
        // leases, or leases turned off), ENOLCK, …: the look through /proc.
    }
#else
    (void)look;
#endif
    state_ = scan_for_writers(opened, &reason_);
}

WriterHold::~WriterHold()
{
    if (fd_ < 0)
        return;
#ifdef __linux__
    if (leased_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
#endif
    ::close(fd_);
}

bool WriterHold::still_free()
{
#ifdef __linux__
    if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
        state_ = WriterState::Writing;  // a lease break is pending: a writer is opening it and waits for us
        reason_.clear();
    }
#endif
    return same_ && state_ == WriterState::None;
}

namespace {

WriterState state_of(const QString& path, WriterLook look, QString* reason)
{
    const auto answer = [reason](WriterState state, const QString& why) {
        if (reason)
            *reason = why;
        return state;
    };
    const QFileInfo info(path);
    // Only looked at, never changed: the folder may be reached through links.
    const Fd dir(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return answer(WriterState::Unknown, system_error(errno));
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat st {};
    if (name.isEmpty() || ::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return answer(WriterState::Unknown, system_error(name.isEmpty() ? ENOENT : errno));
    if (!S_ISREG(st.st_mode))
        return answer(WriterState::None, {});
    const WriterHold hold(dir.get(), name, st, look);
    if (hold.state() != WriterState::Writing && !hold.same())
        return answer(WriterState::Unknown, QStringLiteral("it changed while it was looked at"));
    return answer(hold.state(), hold.reason());
}

}  // namespace

WriterState writer_state(const QString& path, QString* reason)
{
    return state_of(path, WriterLook::Best, reason);
}

WriterState writer_state_fallback(const QString& path, QString* reason)
{
    return state_of(path, WriterLook::ScanOnly, reason);
}

}  // namespace korva
