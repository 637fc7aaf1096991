#include "cli/console_view.h"

namespace korva::cli {

void ConsoleView::write(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex_);
    // A closed or broken stream only loses the line; the run goes on.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
        static_cast<size_t>(bytes.size()))
        std::fflush(stream);
}

void ConsoleView::append_status(const QString& line)
{
    write(out_, line);
}

void ConsoleView::append_history(const QString& line)
{
    std::lock_guard lock(mutex_);
    history_ << line;
}

void ConsoleView::show_message(MessageKind kind, const QString& title, const QString& text)
{
    const char* word = kind == MessageKind::Error ? "Error" : kind == MessageKind::Warning ? "Warning" : "Info";
    write(err_, QStringLiteral("%1 (%2): %3").arg(QLatin1String(word), title, text));
}

bool ConsoleView::ask_yes_no(const QString& title, const QString& text)
{
    write(err_, QStringLiteral("Question (%1): %2 Answered no.").arg(title, text));
    return false;
}

QString ConsoleView::history_text() const
{
    std::lock_guard lock(mutex_);
    QString text;
    for (const QString& line : history_)
        text += line + QLatin1Char('\n');
    return text;
}

}  // namespace korva::cli
