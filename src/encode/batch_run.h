#pragma once

#include <QStringList>

namespace korva {

class AppContext;

// The folder run: encodes every video of the source tree without the queue,
// with subtitles and the optional deletion of converted inputs.
void encode_worker(AppContext& ctx);

// The videos of the source tree the folder run encodes, in its order.
QStringList folder_run_files(const AppContext& ctx, const QString& source);

// The folder run's encodes of `found` (files of the source tree, in order),
// with the run's counters and per-file results started afresh. False when a
// stop ended it early; the closing lines are the caller's.
bool encode_found_files(AppContext& ctx, const QStringList& found);

// True when an option is set that only the folder run honours (subtitle
// embedding or burning, a chosen subtitle file, renaming subtitles, deletion).
bool batch_only_options_in_effect(const AppContext& ctx);

}  // namespace korva
