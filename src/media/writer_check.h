#pragma once

#include <QString>

namespace korva {

// Whether some process holds a file open for writing.
enum class WriterState {
    None,     // proven: nobody has it open for writing
    Writing,  // a process has it open for writing
    Unknown,  // neither could be proven; the reason says why
};

// Whether the file at `path` is open for writing by any process of this
// machine. A link in the last place is not followed, and only a regular file
// can have a writer: anything else answers None.
//  - Linux: a read lease, which the system grants only while nobody has the
//    file open for writing; where none can be taken (a file of another user,
//    a file system without leases), a look through /proc.
//  - Windows: an open that refuses to share writing.
//  - Other systems: Unknown.
// `reason` says why for Unknown, and which process when the look through
// /proc found the writer.
WriterState writer_state(const QString& path, QString* reason = nullptr);

// The look that stands in where no lease can be taken, alone (Linux: through
// /proc); elsewhere the same as writer_state. For tests and measurements.
WriterState writer_state_fallback(const QString& path, QString* reason = nullptr);

// Why a file in that state is kept: "it is still being written", or "it could
// not be checked for writers: <reason>"; empty for None.
inline QString writer_state_text(WriterState state, const QString& reason)
{
    switch (state) {
    case WriterState::None: return {};
    case WriterState::Writing: return QStringLiteral("it is still being written");
    case WriterState::Unknown: return QStringLiteral("it could not be checked for writers: %1").arg(reason);
    }
    return {};
}

}  // namespace korva
