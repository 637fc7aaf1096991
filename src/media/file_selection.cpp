/*
 * Sorts files by name into videos, sidecars, folder artwork and unfinished outputs, and walks a
 * folder tree to gather the videos. The walk reads each folder through list_folder, hands the
 * videos to visit and reports what it leaves out through the hooks. find_videos is that walk with
 * a visit that appends to one list. Names are lowered before they are compared with the lists, so
 * the lists must be lower case; only the stem of a companion and the partial infix have to match
 * letter for letter.
 */
#include "media/file_selection.h"

#include "core/app_context.h"

#include "media/folder_listing.h"

#include <QDir>

namespace korva {

const QStringList VIDEO_EXTS{".mp4", ".mkv", ".webm", ".mov", ".avi", ".flv"};
const QString PARTIAL_INFIX = QStringLiteral(".korva-partial");
const QStringList SUBTITLE_EXTS{".srt", ".ass", ".ssa", ".vtt", ".sub", ".idx", ".sup"};

namespace {
// Looked for anywhere in the lowered path, not as whole components: "d:/my windows clips" is
// skipped as well.
const QStringList SYSTEM_FOLDER_WORDS{"$recycle.bin",  "system volume information",
                                      "windows",       "programdata",
                                      "program files", "appdata"};
}

bool is_video(const QString& name)
{
    const QString lower = name.toLower();
    for (const QString& ext : VIDEO_EXTS)
        if (lower.endsWith(ext))
            return true;
    return false;
}

namespace {

const QStringList IMAGE_EXTS{".jpg", ".jpeg", ".png", ".webp", ".tbn"};
// Artwork that media libraries keep beside a video: "movie-poster.jpg".
const QStringList ARTWORK_WORDS{"poster", "fanart",   "thumb",     "banner", "landscape",
                                "cover",  "clearart", "clearlogo", "logo",   "disc"};
const QStringList FOLDER_COMPANIONS{"folder.jpg", "poster.jpg",  "fanart.jpg", "cover.jpg",
                                    "thumbs.db",  "desktop.ini", ".ds_store"};

bool ends_with_one_of(const QString& lower, const QStringList& endings)
{
    for (const QString& ending : endings)
        if (lower.endsWith(ending))
            return true;
    return false;
}

// A language or flag tag between a video's name and a subtitle ending: "en", "pt-BR", "forced", "sdh".
bool is_tag(const QString& tag)
{
    // An empty tag comes from two dots in a row, so "movie..srt" is no companion of "movie". The
    // length limit keeps a long run of text from passing as a tag.
    if (tag.isEmpty() || tag.size() > 16)
        return false;
    for (const QChar c : tag)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    // The dot makes the tag look like an ending: "mp4" becomes ".mp4" and is refused, so
    // "movie.mp4.srt" does not belong to the stem "movie".
    return !is_video(QLatin1Char('.') + tag);
}

}  // namespace

bool is_subtitle_name(const QString& name)
{
    return ends_with_one_of(name.toLower(), SUBTITLE_EXTS);
}

bool is_companion_name(const QString& name, const QString& stem)
{
    // An empty stem would be the start of every name. At least two characters must follow the
    // stem, the least a dot and an ending can take.
    if (stem.isEmpty() || name.size() <= stem.size() + 1 || !name.startsWith(stem) || is_video(name))
        return false;
    const QString tail = name.mid(stem.size()).toLower();  // ".en.srt", "-poster.jpg", ".nfo"
    // For the stem "movie", "movie.en.forced.srt" has the tail ".en.forced.srt": dot is 10, ext
    // ".srt" and middle ".en.forced". Without a dot in the tail, ext holds none either, matches no
    // ending, and the answer is false.
    const int dot = tail.lastIndexOf(QLatin1Char('.'));
    const QString ext = tail.mid(dot);
    const QString middle = tail.left(dot);  // what stands between the stem and the ending
    if (SUBTITLE_EXTS.contains(ext)) {
        if (middle.isEmpty())
            return true;
        // "movie2.srt" leaves the middle "2", which is the rest of another name and not a tag of
        // "movie".
        if (!middle.startsWith(QLatin1Char('.')))
            return false;
        for (const QString& tag : middle.mid(1).split(QLatin1Char('.')))
            if (!is_tag(tag))
                return false;
        return true;
    }
    if (ext == QLatin1String(".nfo"))
        return middle.isEmpty();
    // "movie-poster.jpg" leaves "-poster" and is accepted; "movie-2.jpg" leaves "-2" and is not,
    // since "2" is no artwork word.
    if (IMAGE_EXTS.contains(ext))
        return middle.isEmpty() || ((middle.startsWith(QLatin1Char('-')) || middle.startsWith(QLatin1Char('.'))) &&
                                    ARTWORK_WORDS.contains(middle.mid(1)));
    return false;
}

bool is_folder_companion(const QString& name)
{
    return FOLDER_COMPANIONS.contains(name.toLower());
}

bool should_skip_folder(const QString& folder, const QStringList& folder_words)
{
    // The words are compared as given, so they must be lower case and use forward slashes. An
    // empty word is contained in every path and would skip every folder.
    const QString lower = QDir::fromNativeSeparators(folder).toLower();
    for (const QString& word : folder_words)
        if (lower.contains(word))
            return true;
    for (const QString& word : SYSTEM_FOLDER_WORDS)
        if (lower.contains(word))
            return true;
    // A trailing slash would make the last component empty and hide its dot: "/videos/.cache/"
    // must be judged by ".cache". A lone "/" is kept.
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

bool is_partial_name(const QString& name)
{
    // "{base}.korva-partial.{ext}", "{base}.korva-partial-2.{ext}"
    const int at = name.lastIndexOf(PARTIAL_INFIX);
    if (at < 0)
        return false;
    // Judged from the last infix on, so a base that holds the infix itself does no harm.
    const QString rest = name.mid(at + PARTIAL_INFIX.size());
    if (rest.startsWith(QLatin1Char('.')))
        return true;
    if (!rest.startsWith(QLatin1Char('-')))
        return false;
    const int dot = rest.indexOf(QLatin1Char('.'));
    // At least one digit must stand between the dash and the dot: "-2.mp4" has its dot at 2 and
    // passes, "-.mp4" has it at 1 and fails, and no dot at all gives -1.
    if (dot < 2)
        return false;
    for (int i = 1; i < dot; ++i)
        if (!rest.at(i).isDigit())
            return false;
    return true;
}

void walk_video_folders(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const std::function<void(const QString& folder, const QStringList& videos)>& visit,
                        const WalkHooks& hooks)
{
    // An explicit stack instead of recursion: deep trees cannot overflow it.
    QStringList stack{QDir::cleanPath(root)};
    while (!stack.isEmpty()) {
        // Taking from the end walks depth first: of the subfolders a and b, the whole tree of a
        // comes before b.
        const QString folder = stack.takeLast();
        const FolderListing listing = list_folder(folder);
        if (!listing.ok)
            continue;
        // A root such as "/" already ends in a slash, and a second one would get into every path
        // below it.
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        // Does not end the round: the subfolders of a skipped folder are still gathered, and each
        // is judged by its own path.
        const bool skipped = should_skip_folder(folder, folder_words);
        QStringList videos;
        QStringList subfolders;
        for (const FolderListing::Entry& entry : listing.entries) {
            if (entry.is_dir) {
                // A link back to a folder above would otherwise keep the walk going round.
                if (!entry.is_link)
                    subfolders << prefix + entry.name;
            } else if (is_video(entry.name) && !has_skip_word(entry.name, file_words)) {
                // Tested before the partial name, so a pipe with a partial name is reported as
                // special, not as an unfinished output.
                if (entry.is_special) {
                    if (!skipped && hooks.special_file)
                        hooks.special_file(prefix + entry.name);
                } else if (!is_partial_name(entry.name))
                    videos << prefix + entry.name;
                else if (!skipped && hooks.partial_file)
                    hooks.partial_file(prefix + entry.name);
            }
        }
        if (!skipped) {
            if (hooks.unreadable_name)
                for (int i = 0; i < listing.unreadable_names; ++i)
                    hooks.unreadable_name(folder);
            if (hooks.unreadable_folder)
                for (const QString& name : listing.unreadable_folders)
                    hooks.unreadable_folder(prefix + name);
            // Called for a folder without videos too, with an empty list, and before any of its
            // subfolders.
            visit(folder, videos);
        } else if (hooks.skipped_folder) {
            hooks.skipped_folder(folder);
        }
        // Push in reverse so the first subfolder is visited next.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            stack << *it;
    }
}

// The hooks keep a reference to ctx, not a copy, so ctx must outlive them.
WalkHooks logged_walk_hooks(const AppContext& ctx)
{
    WalkHooks hooks;
    hooks.skipped_folder = [&ctx](const QString& folder) {
        ctx.debug(QStringLiteral("Skipping folder: %1").arg(folder));
    };
    hooks.unreadable_name = [&ctx](const QString& folder) {
        ctx.log(QStringLiteral("⚠️ Skipping a file whose name cannot be read in %1").arg(folder));
    };
    hooks.unreadable_folder = [&ctx](const QString& shown_path) {
        ctx.log(QStringLiteral("⚠️ Skipping a folder whose name cannot be read, with everything in it: %1")
                    .arg(shown_path));
    };
    hooks.partial_file = [&ctx](const QString& path) {
        ctx.debug(QStringLiteral("Passing over an unfinished output: %1").arg(path));
    };
    hooks.special_file = [&ctx](const QString& path) {
        ctx.log(QStringLiteral("⚠️ Skipping %1: not a regular file").arg(path));
    };
    return hooks;
}

QStringList find_videos(const QString& root, const QStringList& folder_words, const QStringList& file_words,
                        const WalkHooks& hooks)
{
    QStringList all;
    // Folders arrive in walk order, so appending keeps that order. The hooks are passed on
    // unchanged and still report what is left out.
    walk_video_folders(
        root, folder_words, file_words, [&all](const QString&, const QStringList& videos) { all += videos; }, hooks);
    return all;
}

}  // namespace korva
