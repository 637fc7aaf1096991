/*
 * Answers each dialog from values set by the test instead of opening a window, and logs what was
 * asked or shown for checking afterwards.
 */
#include "support/scripted_dialogs.h"

namespace korva::test {

namespace {
// Removes and returns the oldest answer; an empty queue leaves the default value: an empty string
// or list, or no colour.
template <class T> T take(std::deque<T>& answers)
{
    T answer{};
    if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
    }
    return answer;
}
}  // namespace

QString ScriptedDialogs::choose_folder(const QString& title)
{
    asked << title;
    return take(folders);
}

QStringList ScriptedDialogs::choose_files(const QString& title, const QString&)
{
    asked << title;
    return take(file_lists);
}

QString ScriptedDialogs::choose_file(const QString& title, const QString&)
{
    asked << title;
    return take(files);
}

void ScriptedDialogs::message(MessageKind kind, const QString& title, const QString& text)
{
    shown.append({kind, title, text});
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString&)
{
    asked << title;
    // Not queued: the same answer serves each question until the test changes it.
    return yes;
}

std::optional<QString> ScriptedDialogs::choose_color(const QString&, const QString& title)
{
    asked << title;
    return take(colors);
}

}  // namespace korva::test
