#pragma once

#include <QByteArray>
#include <QString>

namespace korva {

// Writes `bytes` to `path` whole or not at all: into a new file beside it,
// then put in its place in one step. A path that is a link, or anything but a
// regular file, is refused ("… is a link or not a file"); a link swapped in
// meanwhile is replaced by the new file, never written through.
bool save_file(const QString& path, const QByteArray& bytes, QString* error);

// Adds `bytes` at the end of the regular file `path`, made when missing. A link
// there is never followed, and anything but a regular file is refused ("… is a
// link or not a file").
bool append_to_file(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace korva
