#pragma once

#include "core/dialogs.h"

#include <QList>
#include <QStringList>

#include <deque>

namespace korva::test {

// Dialogs answered from a script; every question asked is recorded.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        MessageKind kind;
        QString title;
        QString text;
    };

    QString choose_folder(const QString& title) override;
    QStringList choose_files(const QString& title, const QString& filter) override;
    QString choose_file(const QString& title, const QString& filter) override;
    void message(MessageKind kind, const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_color(const QString& initial, const QString& title) override;

    // Answers, used in order; an empty queue answers "cancel".
    std::deque<QString> folders;
    std::deque<QStringList> file_lists;
    std::deque<QString> files;
    std::deque<std::optional<QString>> colors;
    bool yes = false;

    QStringList asked;   // titles of every chooser and question, in order
    QList<Shown> shown;  // message boxes
};

}  // namespace korva::test
