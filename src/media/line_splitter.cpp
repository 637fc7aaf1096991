/*
 * Gathers bytes in partial_ until a line break arrives, then decodes the whole line at once, so a
 * character split between two chunks comes out intact. Call flush once after the last feed.
 */
#include "media/line_splitter.h"

namespace korva {

QStringList LineSplitter::feed(const QByteArray& chunk)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = chunk.size();
    // An empty chunk leaves the flag set, as the LF may still come.
    if (skip_lf_ && n > 0) {
        skip_lf_ = false;
        if (chunk.at(0) == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < n; ++i) {
        const char c = chunk.at(i);
        if (c != '\n' && c != '\r')
            continue;
        partial_.append(chunk.constData() + start, i - start);
        lines << QString::fromUtf8(partial_);
        partial_.clear();
        if (c == '\r') {
            if (i + 1 < n) {
                if (chunk.at(i + 1) == '\n')
                    ++i;
            } else {
                // The line is already given out; an LF opening the next chunk belongs to this CR
                // and must not add an empty line.
                skip_lf_ = true;
            }
        }
        start = i + 1;
    }
    partial_.append(chunk.constData() + start, n - start);
    return lines;
}

QStringList LineSplitter::flush()
{
    skip_lf_ = false;
    if (partial_.isEmpty())
        return {};
    QStringList last{QString::fromUtf8(partial_)};
    partial_.clear();
    return last;
}

}  // namespace korva
