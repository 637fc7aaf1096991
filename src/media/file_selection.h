#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace korva {

extern const QStringList VIDEO_EXTS;

// True for a name ending in one of VIDEO_EXTS, in any letter case.
bool is_video(const QString& name);

// True when the files of `folder` are to be ignored: a skip word or a system
// folder word anywhere in its path, or a hidden last component.
bool should_skip_folder(const QString& folder, const QStringList& folder_words);

// True when a file name holds one of the (lower-case) file skip words.
bool has_skip_word(const QString& file_name, const QStringList& file_words);

// Walks `root` top-down and calls `visit` with each folder that is not skipped
// and the video files in it (names sorted, full paths) that carry no file skip
// word. Links to folders are not followed; unreadable folders are passed over;
// the subfolders of a skipped folder are still visited.
// `on_skipped` hears of every folder whose files are ignored.
void walk_video_folders(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const std::function<void(const QString& folder, const QStringList& videos)>& visit,
                        const std::function<void(const QString& folder)>& on_skipped = {});

// Every video `walk_video_folders` would take, in walk order.
QStringList find_videos(const QString& root, const QStringList& folder_words, const QStringList& file_words);

}  // namespace korva
