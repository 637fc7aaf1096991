#include "media/file_selection.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

const QStringList VIDEO_EXTS{".mp4", ".mkv", ".webm", ".mov", ".avi", ".flv"};

namespace {
const QStringList SYSTEM_FOLDER_WORDS{"$recycle.bin", "system volume information", "windows",
                                      "programdata",  "program files",             "appdata"};
}

bool is_video(const QString& name)
{
    const QString lower = name.toLower();
    for (const QString& ext : VIDEO_EXTS)
        if (lower.endsWith(ext))
            return true;
    return false;
}

bool should_skip_folder(const QString& folder, const QStringList& folder_words)
{
    const QString lower = QDir::fromNativeSeparators(folder).toLower();
    for (const QString& word : folder_words)
        if (lower.contains(word))
            return true;
    for (const QString& word : SYSTEM_FOLDER_WORDS)
        if (lower.contains(word))
            return true;
    QString trimmed = lower;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.'));
}

bool has_skip_word(const QString& file_name, const QStringList& file_words)
{
    const QString lower = file_name.toLower();
    for (const QString& word : file_words)
        if (lower.contains(word))
            return true;
    return false;
}

void walk_video_folders(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const std::function<void(const QString& folder, const QStringList& videos)>& visit,
                        const std::function<void(const QString& folder)>& on_skipped)
{
    // An explicit stack instead of recursion: deep trees cannot overflow it.
    QStringList stack{QDir::cleanPath(root)};
    while (!stack.isEmpty()) {
        const QString folder = stack.takeLast();
        const QDir dir(folder);
        if (!dir.isReadable())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::Name | QDir::IgnoreCase);
        QStringList videos;
        QStringList subfolders;
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                if (!entry.isSymLink())
                    subfolders << entry.filePath();
            } else if (is_video(entry.fileName()) && !has_skip_word(entry.fileName(), file_words)) {
                videos << entry.filePath();
            }
        }
        if (!should_skip_folder(folder, folder_words))
            visit(folder, videos);
        else if (on_skipped)
            on_skipped(folder);
        // Push in reverse so the first subfolder is visited next.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            stack << *it;
    }
}

QStringList find_videos(const QString& root, const QStringList& folder_words, const QStringList& file_words)
{
    QStringList all;
    walk_video_folders(root, folder_words, file_words,
                       [&all](const QString&, const QStringList& videos) { all += videos; });
    return all;
}

}  // namespace korva
