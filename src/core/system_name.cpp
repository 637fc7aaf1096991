/*
 * Picks the system's name when the program is built, then derives the two platform flags from it.
 */
#include "core/system_name.h"

namespace korva {

QString current_os_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#else
    return QStringLiteral("Linux");
#endif
}

const bool IS_WINDOWS = is_windows(current_os_name());
const bool IS_MAC = is_mac(current_os_name());

}  // namespace korva
