#include "app/logger.h"

#include "app/run_view.h"

#include <cstdio>

namespace korva {

void Logger::log(const QString& message) const
{
    if (RunView* v = view())
        v->append_status(message);
}

void Logger::debug(const QString& message) const
{
    // Console first; a closed or broken stdout must never reach the caller.
    const QByteArray line = message.toUtf8() + '\n';
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout) == static_cast<size_t>(line.size()))
        std::fflush(stdout);
    if (RunView* v = view())
        v->append_debug(message);
}

}  // namespace korva
