#pragma once

#include "encode/output_naming.h"
#include "media/child_loop.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace korva {

class AppContext;

enum class EncodeStyle { SingleFile, Batch };

// How an encode's child loop behaves in each run style: the per-file bar, the
// monitor's progress, pause and force stop, and a non-empty `output` for success.
ChildLoop encode_loop(const QString& file, const QString& output, std::optional<double> duration, EncodeStyle style);

// Runs one encode vector on the calling thread as `encode_loop` says.
EncodeRun run_encode(AppContext& ctx, const QStringList& vector, const QString& file, const QString& output,
                     std::optional<double> duration, EncodeStyle style);

// One encode into an output, in two steps so that a run can take steps of its
// own once the partial file is made. First, the output's folder and a fresh
// partial file beside the output; empty on failure, with `error`.
std::unique_ptr<PartialOutput> open_partial_output(AppContext& ctx, const QString& output, QString* error);
// Then `vector`, which writes to `partial`, run as `loop` says; the partial
// file takes the output's name once the child has succeeded, never replacing a
// file. An unpublished partial file is removed when `partial` goes.
EncodeRun encode_into_partial(AppContext& ctx, PartialOutput& partial, const QStringList& vector, ChildLoop loop);

}  // namespace korva
