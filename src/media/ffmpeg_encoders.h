#pragma once

#include "media/child_process.h"

#include <QString>
#include <QStringList>

namespace korva {

// What "ffmpeg -hide_banner -encoders" printed.
struct EncoderListing {
    bool ok = false;
    QString text;       // the listing as printed
    QStringList names;  // the encoder names ("libx264", "libopus"), lower case, in listing order
    QString error;      // why there is no listing (see child_failure_text)
};

// Asks `ffmpeg` for its encoders. A listing is remembered for as long as the
// file `ffmpeg` leads to stays the same one (identity, size and times), so a
// replaced ffmpeg is asked again; a failed query is not remembered.
EncoderListing ffmpeg_encoders(const QString& ffmpeg);

// The encoder names of a listing: the second word of each row whose first is
// a capability column ("A....D libmp3lame …"), lower case.
QStringList encoder_names(const QString& listing);

// Why a query gave no usable output: the start error, or the command and how it ended.
QString child_failure_text(const QString& program, const QStringList& args, const ChildResult& r);

}  // namespace korva
