#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace korva {

class AppContext;

// Suffix list from the text of a Cleanup tab field: split at commas, trimmed,
// empty pieces dropped, order and duplicates kept.
QStringList cleanup_suffix_list(const QString& text);

// The list as the status log prints it: ['_converted', '_old'], [] when empty.
QString format_suffix_list(const QStringList& suffixes);

// (stem, extension) split at the last dot; leading dots start no extension.
std::pair<QString, QString> split_extension(const QString& name);

// Strips the first matching suffix (exact, case-sensitive, once) from the stem
// of every file anywhere under `folder`, top-down, without following links to
// folders. Never replaces an existing entry. Status lines for each rename,
// debug lines for each failure.
void clean_filenames(const AppContext& ctx, const QString& folder, const QStringList& suffixes);

// The same for the names of the folders under `parent` (never `parent` itself),
// deepest first so no rename moves a path still to be visited.
void clean_folders(const AppContext& ctx, const QString& parent, const QStringList& suffixes);

}  // namespace korva
