#include "core/logger.h"

#include "core/run_view.h"

#include <cstdio>

namespace korva {

namespace {
thread_local QString file_label;
}  // namespace

Logger::FileLabel::FileLabel(const QString& file) : previous_(file_label)
{
    file_label = file;
}

Logger::FileLabel::~FileLabel()
{
    file_label = previous_;
}

void Logger::log(const QString& message) const
{
    RunView* v = view();
    if (!v)
        return;
    if (!file_label.isEmpty() && !message.contains(file_label))
        v->append_status(QStringLiteral("[%1] %2").arg(file_label, message));
    else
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
