#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace korva {

enum class RegularOpen {
    Opened,
    Missing,  // nothing answers to the path
    Refused,  // not a regular file, too large, or the system refused it
};

// What the entry at `path` is when it is not a regular file: "a link", "a
// folder", "a named pipe", "a device", "a socket"; empty when it is a regular
// file or nothing is there. Looked at without opening or following it.
QString irregular_kind(const QString& path);

// Opens `path` for reading into `file`, only when it is a regular file (a link
// is followed): a named pipe, a device, a socket or a folder is refused without
// waiting on it. `error` names the file and says why on Missing and Refused.
RegularOpen open_regular_file(const QString& path, QFile& file, QString* error);

// The whole of the regular file at `path`, refused unread when it holds more
// than `max_bytes`.
RegularOpen read_regular_file(const QString& path, qint64 max_bytes, QByteArray* bytes, QString* error);

}  // namespace korva
