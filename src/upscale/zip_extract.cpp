/*
 * Unpacks a ZIP file in two passes over the archive, each with its own reader because libarchive
 * reads forward only. The first pass, check_members, reads the headers, refuses forbidden members
 * and adds up the declared sizes without touching the disk. The second looks at each member again,
 * makes its folder and streams its data through write_member, which counts the real bytes against
 * the same limit. Inner functions report through a string that must start out empty, since
 * next_member answers null both at the end and on failure and the string tells the two apart.
 */
#include "upscale/zip_extract.h"

#include "upscale/install_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace korva {

QString sanitize_member_path(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter() && path[0].unicode() < 0x80)
        path.remove(0, 2);
    // ".." is dropped, not resolved: "C:\a\..\b.txt" loses its drive, splits into "", "a", ".."
    // and "b.txt", and comes out as "a/b.txt".
    QStringList steps;
    for (const QString& step : path.split(QLatin1Char('/'))) {
        if (!step.isEmpty() && step != QLatin1String(".") && step != QLatin1String(".."))
            steps << step;
    }
    return steps.join(QLatin1Char('/'));
}

namespace {

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

QString archive_error(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("the archive is damaged");
}

ArchivePtr open_zip(const QString& path, QString* error)
{
    ArchivePtr a(archive_read_new());
    if (!a) {
        *error = QStringLiteral("could not set up the archive reader");
        return nullptr;
    }
    // No other format is enabled, so a file of another archive type fails to open or to read.
    archive_read_support_format_zip(a.get());
#ifdef Q_OS_WIN
    const int opened = archive_read_open_filename_w(a.get(), reinterpret_cast<const wchar_t*>(path.utf16()), 64 * 1024);
#else
    const int opened = archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 64 * 1024);
#endif
    if (opened != ARCHIVE_OK) {
        *error = archive_error(a.get());
        return nullptr;
    }
    return a;
}

// Next member, or nullptr at the end (error empty) or on failure (error set).
archive_entry* next_member(archive* a, QString* error)
{
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF)
        return nullptr;
    // A warning still comes with a usable entry, so it counts as success; a retry code or anything
    // worse ends the reading with an error.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        *error = archive_error(a);
        return nullptr;
    }
    return entry;
}

QString member_name(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLatin1(raw) : QString();
}

// Why this member makes the archive unacceptable, or empty.
QString refusal(archive_entry* entry, const QString& name)
{
    if (archive_entry_hardlink(entry))
        return QStringLiteral("member \"%1\" is a hard link").arg(name);
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK || archive_entry_symlink(entry))
        return QStringLiteral("member \"%1\" is a symbolic link").arg(name);
    if (type != AE_IFREG && type != AE_IFDIR)
        return QStringLiteral("member \"%1\" is neither a file nor a folder").arg(name);
    // One drive letter is removed at most, so "C:D:x" becomes "D:x" and is refused here.
    if (sanitize_member_path(name).contains(QLatin1Char(':')))
        return QStringLiteral("member name \"%1\" is not allowed").arg(name);
    return {};
}

QString too_large(const ZipLimits& limits)
{
    return QStringLiteral("the archive unpacks to more than %1 bytes").arg(limits.max_total_bytes);
}

// Reads every header first, so a refused archive writes nothing.
bool check_members(const QString& path, const ZipLimits& limits, QString* error)
{
    ArchivePtr a = open_zip(path, error);
    if (!a)
        return false;
    int members = 0;
    qint64 declared = 0;
    while (archive_entry* entry = next_member(a.get(), error)) {
        if (++members > limits.max_members) {
            *error = QStringLiteral("the archive holds more than %1 members").arg(limits.max_members);
            return false;
        }
        const QString why = refusal(entry, member_name(entry));
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        // A member may leave its size out of the header. It adds nothing here, and write_member
        // catches it by counting the bytes it really unpacks.
        if (archive_entry_size_is_set(entry))
            declared += std::max<qint64>(0, archive_entry_size(entry));
        if (declared > limits.max_total_bytes) {
            *error = too_large(limits);
            return false;
        }
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK) {
            *error = archive_error(a.get());
            return false;
        }
    }
    // The loop also ends when a header cannot be read; the text left by next_member turns that
    // into a failure.
    return error->isEmpty();
}

// Writes the member under a fresh name beside `target`, then puts it in place:
// a link found at `target` is replaced, never written through.
bool write_member(archive* a, const QString& target, qint64* total, const ZipLimits& limits, QString* error)
{
    NewFile out;
    if (!out.create_unique(target + QStringLiteral(".part-"), error))
        return false;
    char chunk[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
        if (n < 0) {
            *error = archive_error(a);
            return false;
        }
        if (n == 0)
            break;
        *total += n;
        // Tested before the write, so the chunk that crosses the limit never reaches the disk.
        // `total` runs on across members.
        if (*total > limits.max_total_bytes) {
            *error = too_large(limits);
            return false;
        }
        if (!out.write(chunk, n, error))
            return false;
    }
    // Taken before finish(), which gives up the path along with the file.
    const QString written = out.path();
    if (!out.finish(error))
        return false;
    if (!replace_file(written, target, error)) {
        // After finish() the object no longer cleans up, so a file that could not be put in place
        // is removed by hand.
        QFile::remove(written);
        return false;
    }
    return true;
}

}  // namespace

bool extract_zip(const QString& archive_path, const QString& target_dir, QString* error, const ZipLimits& limits)
{
    QString reason;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!check_members(archive_path, limits, &reason))
        return fail(reason);
    if (!QDir().mkpath(target_dir))
        return fail(QStringLiteral("could not create folder %1").arg(QDir::toNativeSeparators(target_dir)));
    // Resolved after mkpath, because the canonical path of a folder that does not exist is empty.
    const QString root = QFileInfo(target_dir).canonicalFilePath();

    ArchivePtr a = open_zip(archive_path, &reason);
    if (!a)
        return fail(reason);
    qint64 total = 0;
    while (archive_entry* entry = next_member(a.get(), &reason)) {
        const QString name = member_name(entry);
        // Checked again: only what passed is ever written.
        const QString why = refusal(entry, name);
        if (!why.isEmpty())
            return fail(why);
        const QString relative = sanitize_member_path(name);
        // A name such as "/" or ".." has no steps left and would stand for the target folder
        // itself.
        if (relative.isEmpty())
            continue;
        const QString target = root + QLatin1Char('/') + relative;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (!make_folder_below(root, target, &reason))
                return fail(reason);
            continue;
        }
        if (!make_folder_below(root, QFileInfo(target).path(), &reason) ||
            !write_member(a.get(), target, &total, limits, &reason))
            return fail(reason);
    }
    // Tells a broken header from the normal end; the members unpacked so far stay in place.
    if (!reason.isEmpty())
        return fail(reason);
    return true;
}

}  // namespace korva
