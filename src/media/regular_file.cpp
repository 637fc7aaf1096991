#include "media/regular_file.h"

namespace korva {

RegularOpen read_regular_file(const QString& path, qint64 max_bytes, QByteArray* bytes, QString* error)
{
    QFile file;
    const RegularOpen opened = open_regular_file(path, file, error);
    if (opened != RegularOpen::Opened)
        return opened;
    // The size may grow while it is read: never more than one byte past the cap.
    const QByteArray read = file.size() > max_bytes ? QByteArray() : file.read(max_bytes + 1);
    if (file.size() > max_bytes || read.size() > max_bytes) {
        *error = QStringLiteral("%1 is too large (more than %2 bytes)").arg(path).arg(max_bytes);
        return RegularOpen::Refused;
    }
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return RegularOpen::Refused;
    }
    *bytes = read;
    return RegularOpen::Opened;
}

}  // namespace korva
