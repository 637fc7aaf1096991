#pragma once

#include <QString>
#include <utility>

namespace korva {

// Folder holding the running executable.
QString get_app_dir();

// `name` inside the executable's folder.
QString resource_path(const QString& name);

// (ffmpeg, ffprobe) inside `folder`, with ".exe" on Windows. The search path is never used.
std::pair<QString, QString> get_ffmpeg_paths(const QString& folder, const QString& os);
QString get_ffplay_path(const QString& folder, const QString& os);

// Text of "current_version.txt" in `folder`, trimmed; "Unknown" when it cannot be read.
// `why` receives the reason for anything other than a clean read.
QString load_version(const QString& folder, QString* why = nullptr);

// The running executable's own path, links resolved. Not the first argument:
// a program started by name through the search path gets only its name there.
QString launch_path();

// The per-user configuration folder for system `os` (APPDATA on Windows,
// Application Support on macOS, XDG_CONFIG_HOME or ~/.config elsewhere). Every
// call creates it, with its parents, when it is missing; the path is returned
// even when that fails.
QString get_config_dir(const QString& os);

// True when `path` names an existing regular file the current user may execute.
bool is_executable_file(const QString& path);

}  // namespace korva
