/*
 * Cuts item indexes into chunks of at most ARRAY_CHUNK task ids plus an offset, both to submit a
 * whole plan and to list the items to run again.
 */
#include "cli/array_chunks.h"

namespace korva::cli {

namespace {

QString offset_arguments(int offset)
{
    return offset == 0 ? QString() : QStringLiteral("--offset %1").arg(offset);
}

}  // namespace

std::vector<ArrayChunk> array_chunks(const QList<int>& indexes)
{
    std::vector<ArrayChunk> chunks;
    for (int index : indexes) {
        // Integer division rounds down to the chunk's start: index 2345 gives offset 2000 and task
        // 345.
        const int offset = index / ARRAY_CHUNK * ARRAY_CHUNK;
        // Only the last chunk is compared, so indexes out of order would open a second chunk for
        // the same offset.
        if (chunks.empty() || chunks.back().offset != offset)
            chunks.push_back({offset, {}});
        chunks.back().tasks << index - offset;
    }
    return chunks;
}

std::vector<ArraySubmission> plan_submissions(int items)
{
    std::vector<ArraySubmission> submissions;
    for (int offset = 0; offset < items; offset += ARRAY_CHUNK) {
        // 2500 items give counts 1000, 1000 and 500; zero items give no submission.
        const int count = std::min(ARRAY_CHUNK, items - offset);
        submissions.push_back({QStringLiteral("0-%1").arg(count - 1), offset_arguments(offset)});
    }
    return submissions;
}

QStringList retry_lines(const QList<int>& indexes)
{
    QStringList lines;
    for (const ArrayChunk& chunk : array_chunks(indexes)) {
        QStringList tasks;
        for (int task : chunk.tasks)
            tasks << QString::number(task);
        QString line = tasks.join(QLatin1Char(','));
        if (chunk.offset > 0)
            line += QLatin1Char(' ') + offset_arguments(chunk.offset);
        lines << line;
    }
    return lines;
}

}  // namespace korva::cli
