#pragma once

#include <QString>

namespace korva {

class AppContext;

// What the menu shows as the available version while offline.
inline const QString OFFLINE_VERSION_TEXT = QStringLiteral("Unavailable (offline)");

// Path of this system's version file below the service's base address.
QString version_file_path(const QString& os);

// The most the version check may take, from its start to the end of the answer.
constexpr double VERSION_CHECK_TIMEOUT_SECONDS = 2.0;

// Fetches the newest published version for this system (2 s in total, an answer
// of at most 64 KB). On any failure switches `ctx.offline` on, writes the reason
// to the debug log and answers OFFLINE_VERSION_TEXT.
QString get_latest_version(AppContext& ctx);

}  // namespace korva
