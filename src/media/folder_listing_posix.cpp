/*
 * Lists one folder through readdir and marks each entry as a folder, a link or something special.
 * The kind comes with the entry or, where the file system leaves it unknown, from fstatat; a link
 * also takes on the kind of its target. Names that cannot be turned into text and back are counted
 * or shown escaped instead of being listed. The rest is sorted at the end, as readdir promises no
 * order.
 */
#include "media/folder_listing.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
int utf8_sequence(const QByteArray& raw, qsizetype at)
{
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    const auto byte = [&raw](qsizetype i) { return static_cast<unsigned char>(raw[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values beyond
    // Unicode, so they get 0 like stray continuation bytes.
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || at + length > raw.size())
        return 0;
    for (int i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;  // overlong forms, surrogates, beyond U+10FFFF
    return length;
}

// A name whose bytes are not all UTF-8, shown readably: what can be read as it
// is, every other byte as \xNN.
QString escaped_name(const QByteArray& raw)
{
    QString shown;
    // The bytes "a", 0xE9, "b" show as "a\xE9b": 0xE9 announces three bytes but only two are left.
    // Moving on by a single byte after a bad one lets the "b" still be read.
    for (qsizetype at = 0; at < raw.size();) {
        const int length = utf8_sequence(raw, at);
        if (length > 0) {
            shown += QString::fromUtf8(raw.constData() + at, length);
            at += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(
                QString::number(static_cast<unsigned char>(raw[at]), 16).toUpper().rightJustified(2, QLatin1Char('0')));
            at += 1;
        }
    }
    return shown;
}

}  // namespace

FolderListing list_folder(const QString& folder)
{
    FolderListing listing;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return listing;
    listing.ok = true;
    // Belongs to dir and is closed with it. Looking names up relative to it keeps to the folder
    // that was opened, even if its path is renamed meanwhile.
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QByteArray raw(entry->d_name);
        unsigned char type = entry->d_type;
        // DT_FIFO serves here for every other kind, since only is_special depends on it. If
        // fstatat fails, the type stays unknown and the entry is listed like a plain file.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_FIFO;
        }
        FolderListing::Entry item;
        item.is_dir = type == DT_DIR;
        item.is_link = type == DT_LNK;
        item.is_special = type != DT_DIR && type != DT_LNK && type != DT_REG && type != DT_UNKNOWN;
        if (item.is_link) {
            struct stat st {};
            // Without AT_SYMLINK_NOFOLLOW this looks at the target. A broken link is not reached
            // and stays a link that is neither folder nor special.
            const bool reached = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0;
            item.is_dir = reached && S_ISDIR(st.st_mode);
            item.is_special = reached && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
        }
        const QString name = QFile::decodeName(raw);
        // Decoding may lose bytes; a name that does not encode back to the same bytes could not be
        // used to open the entry.
        if (QFile::encodeName(name) != raw) {
            if (item.is_dir && !item.is_link)
                listing.unreadable_folders.push_back(escaped_name(raw));
            else
                listing.unreadable_names += 1;
            continue;
        }
        item.name = name;
        listing.entries.push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(), [](const auto& a, const auto& b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        // Names that differ only in letter case, such as "A.mkv" and "a.mkv", still need a fixed
        // order between them.
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return listing;
}

}  // namespace korva
