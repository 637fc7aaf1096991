#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace korva {

class AppContext;

extern const QStringList VIDEO_EXTS;

// True for a name ending in one of VIDEO_EXTS, in any letter case.
bool is_video(const QString& name);

// Sidecar files a video keeps beside it, the one list every deletion reads.
// Subtitle endings, lower case with their dot: ".srt", ".ass", ".ssa", ".vtt", ".sub", ".idx", ".sup".
extern const QStringList SUBTITLE_EXTS;
// True for a name ending in one of SUBTITLE_EXTS, in any letter case.
bool is_subtitle_name(const QString& name);
// True when `name`, in the folder of a video whose name without its extension
// is `stem`, belongs to that video: "{stem}.srt" and the other subtitle
// endings, optionally with tags between ("{stem}.en.srt",
// "{stem}.eng.forced.srt"), "{stem}.nfo", and its poster or thumbnail images
// ("{stem}.jpg", "{stem}-poster.jpg", "{stem}-thumb.png"). Nothing else: never
// a video, never "{stem}.mp4.bak".
bool is_companion_name(const QString& name, const QString& stem);
// Files that belong to a folder rather than to one video: "folder.jpg",
// "Thumbs.db", "desktop.ini", ".DS_Store" and the like.
bool is_folder_companion(const QString& name);

// True when the files of `folder` are to be ignored: a skip word or a system
// folder word anywhere in its path, or a hidden last component.
bool should_skip_folder(const QString& folder, const QStringList& folder_words);

// True when a file name holds one of the (lower-case) file skip words.
bool has_skip_word(const QString& file_name, const QStringList& file_words);

// The infix of the files an encode writes before they are published
// ("name.korva-partial.mp4"); such files are never taken as sources.
extern const QString PARTIAL_INFIX;
// True for a name our encodes give their unfinished outputs.
bool is_partial_name(const QString& name);

// What a walk tells its caller besides the videos it found.
struct WalkHooks {
    std::function<void(const QString& folder)> skipped_folder;   // its files are ignored
    std::function<void(const QString& folder)> unreadable_name;  // once per file whose name cannot be read
    // A folder whose name cannot be read, with its tree: its path, unreadable bytes as \xNN.
    std::function<void(const QString& shown_path)> unreadable_folder;
    std::function<void(const QString& path)> partial_file;  // an unfinished output passed over
    std::function<void(const QString& path)> special_file;  // a pipe or device named like a video
};

// The hooks of a run's walk: what the user must know in the log, the rest in
// the debug log.
WalkHooks logged_walk_hooks(const AppContext& ctx);

// Walks `root` top-down and calls `visit` with each folder that is not skipped
// and the video files in it (names sorted, full paths) that carry no file skip
// word. Links to folders are not followed; unreadable folders are passed over;
// the subfolders of a skipped folder are still visited.
void walk_video_folders(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const std::function<void(const QString& folder, const QStringList& videos)>& visit,
                        const WalkHooks& hooks = {});

// Every video `walk_video_folders` would take, in walk order.
QStringList find_videos(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const WalkHooks& hooks = {});

}  // namespace korva
