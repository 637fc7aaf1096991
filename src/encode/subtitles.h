#pragma once

#include "encode/command_builder.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace korva {

class AppContext;

// ISO 639-2 code and the lower-case aliases that point to it; the first matching row wins.
extern const std::vector<std::pair<QString, QStringList>> LANGUAGE_ALIASES;

// Subtitle files larger than this are refused unread.
constexpr qint64 kMaxSubtitleBytes = 50LL * 1024 * 1024;

struct DecodedSubtitle {
    QString text;
    QString encoding;  // "UTF-16 LE", "UTF-8", "Windows-1252", …
};
// A subtitle file's bytes as text: by its signature (UTF-16 and UTF-32, either
// byte order), else UTF-8 when it is valid (a UTF-8 signature stays part of the
// text), else Windows-1252, else ISO-8859-1, which reads anything.
DecodedSubtitle decode_subtitle_text(const QByteArray& bytes);

// The subtitle file as UTF-8 with this system's line endings. The file itself
// is never written: one that needs a change is written converted into
// `work_folder`, and the copy's path is returned. Nothing on failure, with
// `error` set; files over kMaxSubtitleBytes are refused unread. `encoding`
// learns what the file was read as.
std::optional<QString> ensure_utf8_encoding(const QString& path, const QString& work_folder, QString* error = nullptr,
                                            QString* encoding = nullptr);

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
    QStringList originals;                // the user's files behind them
    QHash<QString, QString> original_of;  // what the encode reads → the user's file
    // The user's files the mode means to hand to ffmpeg, whether or not they
    // could be read: each of them is used only when the output proves it.
    QStringList wanted;
};

// Whether the subtitle mode gives subtitle files to ffmpeg at all ("embed",
// "burn"); in the other modes no subtitle file is read.
bool subtitle_mode_reads_files(const QString& mode);

// Finds and (when asked) renames the subtitle files for `source`; files that
// need converting are read from copies in `work_folder`. A renamed manual file
// stays chosen under its new name. Only the modes that use subtitle files read
// them.
SubtitlePlan discover_subtitles(AppContext& ctx, const QString& source, const QString& work_folder = QString());

// Turns the plan into ffmpeg arguments for the current subtitle mode, writing
// the status and debug lines that go with them.
SubtitleArgs subtitle_arguments(const AppContext& ctx, const SubtitlePlan& plan);

}  // namespace korva
