#pragma once

#include "media/child_loop.h"

#include <QString>
#include <QStringList>

#include <functional>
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

// One encode into `output`: its folder is made, ffmpeg writes a partial file
// beside it, and the partial file takes the output's name only once the child
// has succeeded, never replacing a file; on any failure or stop it is removed.
struct OutputEncode {
    QString output;
    ChildLoop loop;  // its required output becomes the partial file
    // The command, writing to the partial file it is given.
    std::function<QStringList(const QString& partial)> vector;
};
EncodeRun encode_to_output(AppContext& ctx, const OutputEncode& job);

}  // namespace korva
