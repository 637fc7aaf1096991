#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korva {

// Cuts a child's output into text lines as it arrives in arbitrary chunks.
// A line ends at LF, CR or CRLF, also when the CR and the LF come in different
// chunks. Bytes that are not valid UTF-8 become U+FFFD instead of stopping the read.
class LineSplitter {
public:
    QStringList feed(const QByteArray& chunk);
    // The last line when the output ended without a line break.
    QStringList flush();

private:
    QByteArray partial_;
    bool skip_lf_ = false;  // the previous chunk ended in CR
};

}  // namespace korva
