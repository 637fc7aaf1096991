#include "core/logger.h"

#include "core/run_view.h"

#include <cstdio>

namespace korva {

void Logger::log(const QString& message) const
{
    if (RunView* v = view())
        v->append_status(message);
}

void Logger::debug(const QString& message) const
{
    // Console first; a closed or broken stream must never reach the caller.
    if (std::FILE* console = debug_console_.load()) {
        const QByteArray line = message.toUtf8() + '\n';
        if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), console) ==
            static_cast<size_t>(line.size()))
            std::fflush(console);
    }
    if (RunView* v = view())
        v->append_debug(message);
}

}  // namespace korva
