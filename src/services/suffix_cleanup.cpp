/*
 * Strips listed suffixes from the names of files or folders throughout a tree. Both walks list a
 * folder completely before they rename anything in it, take the first suffix that fits and remove
 * it once. They check for shutdown between entries, and a rename that fails is logged while the
 * walk goes on. The remaining functions split names and turn suffix lists into text and back.
 */
#include "services/suffix_cleanup.h"

#include "core/app_context.h"
#include "core/option_tables.h"
#include "media/rename_no_replace.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

namespace {

// One listing of a folder, taken before anything in it is renamed.
struct Listing {
    QStringList files;
    QStringList folders;   // links to folders included; they are renamed, never entered
    QStringList walkable;  // folders that are really below this one
};

Listing list_folder(const QString& folder)
{
    Listing listing;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString path = dir.filePath(entry.fileName());
        if (entry.isDir()) {
            listing.folders << path;
            // Links and junctions are not entered, since they could lead out of the tree or back
            // into it in a loop.
            if (!entry.isSymLink() && !entry.isJunction())
                listing.walkable << path;
        } else {
            listing.files << path;
        }
    }
    return listing;
}

// The first suffix `name` ends with, in list order; empty when none.
QString first_match(const QString& name, const QStringList& suffixes)
{
    // List order decides, not length: for "clip_x_y" the list "_y", "_x_y" gives "_y" and leaves
    // "clip_x". Letter case must match, and an empty suffix is skipped because every name ends
    // with it.
    for (const QString& suffix : suffixes)
        if (!suffix.isEmpty() && name.endsWith(suffix))
            return suffix;
    return {};
}

// Renames `path` to `new_name` within its folder; false with the reason on failure.
bool rename_within(const QString& path, const QString& new_name, QString* new_path, QString* error)
{
    // Reached when a folder's whole name is the suffix.
    if (new_name.isEmpty()) {
        *error = QStringLiteral("the new name would be empty");
        return false;
    }
    *new_path = QFileInfo(path).dir().filePath(new_name);
    return rename_no_replace(path, *new_path, error);
}

void clean_files_in(const AppContext& ctx, const QString& folder, const QStringList& suffixes)
{
    if (ctx.run.shutting_down)
        return;
    const Listing listing = list_folder(folder);
    for (const QString& path : listing.files) {
        if (ctx.run.shutting_down)
            return;
        // The suffix is sought before the extension: with "_x", "clip_x.mkv" splits into "clip_x"
        // and ".mkv" and becomes "clip.mkv".
        const auto [stem, extension] = split_extension(QFileInfo(path).fileName());
        const QString suffix = first_match(stem, suffixes);
        if (suffix.isEmpty())
            continue;
        QString new_path, error;
        if (rename_within(path, stem.chopped(suffix.size()) + extension, &new_path, &error))
            ctx.log(QStringLiteral("✅ Renamed file: %1 -> %2").arg(path, new_path));
        else
            ctx.debug(QStringLiteral("⚠️ Failed to rename file %1: %2").arg(path, error));
    }
    // The paths listed above still hold, as this walk renames files only.
    for (const QString& sub : listing.walkable)
        clean_files_in(ctx, sub, suffixes);
}

void clean_folders_in(const AppContext& ctx, const QString& folder, const QStringList& suffixes)
{
    if (ctx.run.shutting_down)
        return;
    const Listing listing = list_folder(folder);
    // Goes down before renaming at this level; a folder renamed first would make its listed path,
    // and those of everything below it, invalid. The starting folder itself keeps its name.
    for (const QString& sub : listing.walkable)
        clean_folders_in(ctx, sub, suffixes);
    for (const QString& path : listing.folders) {
        if (ctx.run.shutting_down)
            return;
        const QString name = QFileInfo(path).fileName();
        const QString suffix = first_match(name, suffixes);
        if (suffix.isEmpty())
            continue;
        QString new_path, error;
        if (rename_within(path, name.chopped(suffix.size()), &new_path, &error))
            ctx.log(QStringLiteral("✅ Renamed folder: %1 -> %2").arg(path, new_path));
        else
            ctx.debug(QStringLiteral("⚠️ Failed to rename folder %1: %2").arg(path, error));
    }
}

QString quoted(const QString& text)
{
    // Single quotes unless the text holds one and no double quote.
    const bool use_double = text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"'));
    const QChar quote = use_double ? QLatin1Char('"') : QLatin1Char('\'');
    QString out = quote;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == quote)
            out += QStringLiteral("\\") + c;
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + quote;
}

}  // namespace

QStringList cleanup_suffix_list(const QString& text)
{
    return split_word_list(text, false);
}

QString format_suffix_list(const QStringList& suffixes)
{
    // Two suffixes _a and _b give ['_a', '_b']; an empty list gives [].
    QStringList parts;
    for (const QString& s : suffixes)
        parts << quoted(s);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::pair<QString, QString> split_extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    qsizetype first_other = 0;
    while (first_other < name.size() && name[first_other] == QLatin1Char('.'))
        ++first_other;
    // Leading dots belong to the name, so ".profile" and "..." have no extension. "a.tar.gz"
    // splits at the last dot into "a.tar" and ".gz". The two parts joined always give the name
    // back, which clean_files_in relies on.
    if (dot < 0 || dot < first_other)
        return {name, {}};
    return {name.left(dot), name.mid(dot)};
}

void clean_filenames(const AppContext& ctx, const QString& folder, const QStringList& suffixes)
{
    clean_files_in(ctx, folder, suffixes);
}

void clean_folders(const AppContext& ctx, const QString& parent, const QStringList& suffixes)
{
    clean_folders_in(ctx, parent, suffixes);
}

}  // namespace korva
