#pragma once

#include <QString>

namespace korva {

class AppContext;

// What the menu shows as the available version while offline.
inline const QString OFFLINE_VERSION_TEXT = QStringLiteral("Unavailable (offline)");

// Path of this system's version file below the service's base address.
QString version_file_path(const QString& os);

// Fetches the newest published version for this system (2 s time-out). On any
// failure switches `ctx.offline` on, writes the reason to the debug log and
// answers OFFLINE_VERSION_TEXT.
QString get_latest_version(AppContext& ctx);

}  // namespace korva
