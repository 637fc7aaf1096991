#include "cli/console_view.h"

namespace korva::cli {

namespace {

// Back to the start of the line and clear it.
const QByteArray kClearLine = "\r\033[K";

// `text` cut to `columns` characters (a terminal cell each, near enough), so it never wraps.
QString fitted(const QString& text, int columns)
{
    const qsizetype room = std::max(10, columns - 1);
    return text.size() <= room ? text : text.left(room - 1) + QChar(0x2026);
}

}  // namespace

void ConsoleView::put(std::FILE* stream, const QByteArray& bytes)
{
    // A closed or broken stream only loses the text; the run goes on.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
        static_cast<size_t>(bytes.size()))
        std::fflush(stream);
}

void ConsoleView::write(std::FILE* stream, const QString& line)
{
    std::lock_guard lock(mutex_);
    // A status or message line goes above the progress line, which is then drawn again.
    const bool redraw = !live_.isEmpty() && (stream == out_ || stream == err_);
    if (redraw)
        put(out_, kClearLine);
    put(stream, line.toUtf8() + '\n');
    if (redraw)
        put(out_, live_.toUtf8());
}

void ConsoleView::append_status(const QString& line)
{
    if (mode_.quiet && !line.startsWith(QStringLiteral("❌")))
        return;
    write(out_, line);
}

void ConsoleView::print_line(const QString& line)
{
    write(out_, line);
}

void ConsoleView::set_live_line(const QString& text)
{
    if (!mode_.live)
        return;
    const QString line = fitted(text, mode_.columns);
    std::lock_guard lock(mutex_);
    if (line == live_)
        return;
    live_ = line;
    put(out_, kClearLine + line.toUtf8());
}

void ConsoleView::clear_live_line()
{
    std::lock_guard lock(mutex_);
    if (live_.isEmpty())
        return;
    live_.clear();
    put(out_, kClearLine);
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
