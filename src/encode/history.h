#pragma once

#include "encode/output_verification.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace korva {

class AppContext;
struct ProbeSummary;

// Bytes as "1.50 KB": two decimals, steps of 1024, up to PB; keeps a "-" sign.
QString format_size(qint64 bytes);

// The five lines of the statistics pane for the current counters.
QString stats_text(const AppContext& ctx);
// Rewrites the statistics pane.
void update_stats_tab(AppContext& ctx);

// Counts one finished file of the folder run and resets the per-file display.
void mark_file_complete(AppContext& ctx);

enum class HistoryStyle { Queue, Batch };

// The comparison lines of a history entry (Format, Codec, Resolution, Bitrate,
// Audio, Subtitles), from the source's summary and the output's full probe.
// A value that cannot be read ends them: the lines made before it are
// returned and `error` says which value it was (it is left alone otherwise).
QStringList history_detail_lines(const AppContext& ctx, const std::optional<ProbeSummary>& source,
                                 const QJsonObject& output_probe, HistoryStyle style, QString* error);

// Appends the entry of one finished file: name, sizes and the comparison lines,
// then refreshes the statistics and closes the entry with an empty line. The
// output's probe also checks it against what was expected (verify_output); a
// short output is reported in the status log and the entry.
OutputCheck write_history_entry(AppContext& ctx, const QString& source, const QString& output, qint64 source_size,
                                qint64 output_size, HistoryStyle style, const OutputExpectation& expected);

// Records a finished queue item: output size into the totals, total bar,
// history entry, statistics; answers the output check.
OutputCheck _record_history_and_stats(AppContext& ctx, const QString& source, const QString& output, qint64 source_size,
                                      const OutputExpectation& expected = {});

// The lines a run appends to the history when it ends.
void write_closing_lines(AppContext& ctx);

// Total bar and label from `completed_videos` against `total_videos`.
void update_total_progress(AppContext& ctx);

}  // namespace korva
