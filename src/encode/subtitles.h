#pragma once

#include "encode/command_builder.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace korva {

class AppContext;

// ISO 639-2 code and the lower-case aliases that point to it; the first matching row wins.
extern const std::vector<std::pair<QString, QStringList>> LANGUAGE_ALIASES;

// The subtitle file as UTF-8 with this system's line endings (valid UTF-8 keeps
// its text, a signature included; anything else is read as ISO-8859-1). The
// file itself is never written: one that needs a change is written converted
// into `work_folder`, and the copy's path is returned. Nothing on failure, with
// `error` set.
std::optional<QString> ensure_utf8_encoding(const QString& path, const QString& work_folder, QString* error = nullptr);

// Renames the file (a link is renamed as a link) so its base name holds only
// letters, digits, "_", "." and "-"; never replaces an existing file. Returns
// the path that is now valid.
QString sanitize_subtitle_filename(const AppContext& ctx, const QString& path);

// True when ffprobe finds a subtitle stream in the file.
bool has_subtitle_stream(const AppContext& ctx, const QString& path);

// Language code from the file name, "und" when none matches.
QString infer_language_code_from_filename(const QString& path);

// The burn file's path escaped for subtitles='…' inside a "-vf" filter graph.
QString escape_filter_path(const QString& path);

// The subtitle files found for one source of the folder run.
struct SubtitlePlan {
    std::optional<QString> burn_file;  // what the encode reads: the file or its converted copy
    QStringList embed_list;
    QStringList originals;  // the user's files behind them
};

// Finds and (when asked) renames the subtitle files for `source`; files that
// need converting are read from copies in `work_folder`. A renamed manual file
// stays chosen under its new name.
SubtitlePlan discover_subtitles(AppContext& ctx, const QString& source, const QString& work_folder = QString());

// Turns the plan into ffmpeg arguments for the current subtitle mode, writing
// the status and debug lines that go with them.
SubtitleArgs subtitle_arguments(const AppContext& ctx, const SubtitlePlan& plan);

}  // namespace korva
