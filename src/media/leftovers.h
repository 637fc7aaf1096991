#pragma once

#include <QString>

#include <functional>

namespace korva {

// Removes the partial file at `path` when a record proves this program made
// exactly that file and nobody holds it any more; true when it went. Anything
// else of the name (a user's file, another machine's run) stays.
bool remove_partial_leftover(const QString& path, const std::function<void(const QString&)>& debug);

// What a killed run left behind, found through the records of what the program
// made (partial outputs and work folders whose owner is gone), removed; each
// is told to `debug`. Called as the program starts.
void remove_recorded_leftovers(const std::function<void(const QString&)>& debug);

}  // namespace korva
