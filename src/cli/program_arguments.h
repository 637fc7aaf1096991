#pragma once

#include <QStringList>

#include <vector>

namespace korva::cli {

// The program's arguments (without its name) as texts. Where they come as bytes
// (Unix), `unreadable` marks each argument whose bytes the file-name encoding
// cannot carry (not valid UTF-8 under a UTF-8 locale): its text would name
// another file, or none.
QStringList program_arguments(int argc, char* argv[], std::vector<bool>* unreadable);

}  // namespace korva::cli
