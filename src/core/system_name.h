#pragma once

#include "core/version.h"

#include <QString>

namespace korva {

// The operating system's name as the rest of the program compares it:
// "Windows", "Darwin" or "Linux" (anything else gets the Linux form).
QString current_os_name();

inline bool is_windows(const QString& os)
{
    return os == QLatin1String("Windows");
}
inline bool is_mac(const QString& os)
{
    return os == QLatin1String("Darwin");
}

extern const bool IS_WINDOWS;
extern const bool IS_MAC;

inline const QString APP_NAME = QStringLiteral("KORVA Video Encoder");
inline const QString APP_VERSION = QStringLiteral(KORVA_VERSION);
inline const QString WINDOW_TITLE = QStringLiteral("KORVA Batch Video Encoder");

}  // namespace korva
