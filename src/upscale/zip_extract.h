#pragma once

#include <QString>

namespace korva {

// Bounds against archives that unpack to far more than they weigh.
struct ZipLimits {
    qint64 max_total_bytes = qint64(4) << 30;  // 4 GiB unpacked
    int max_members = 10000;
};

// A member's name made relative: both "/" and "\" separate steps; a leading drive
// letter, empty steps, "." and ".." are dropped. Empty when nothing is left.
QString sanitize_member_path(const QString& name);

// Unpacks the ZIP file `archive` into `target_dir` (created when missing),
// keeping the members' relative paths and replacing files of the same name.
// Nothing ever lands outside `target_dir`: a link already in it is replaced
// where a file goes and stops the unpacking where a folder goes, never followed. The whole archive is refused, before
// anything is written, when it holds links or special files, a name that keeps a
// ":" after sanitising, or more than the limits allow. On failure returns false
// with the reason in `error`; members written before the failure stay.
bool extract_zip(const QString& archive, const QString& target_dir, QString* error, const ZipLimits& limits = {});

}  // namespace korva
