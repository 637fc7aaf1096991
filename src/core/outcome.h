#pragma once

#include <QString>

#include <optional>

namespace korva {

// How a file's turn ended (or where it stands while the run is on), in every
// run style: the queue's items, the folder run's files and a plan's items.
enum class Outcome { Pending, Running, Done, Skipped, Failed, ExistingOutput, NotVerified };

// The word reports, results and plan result files hold, which scripts read:
// "pending", "running", "done", "skipped", "failed", "existing output", "not verified".
QString stored_text(Outcome outcome);

// What the window shows for it: the stored word, but "done (not verified)"
// for an output this run wrote whose probe did not find it whole.
QString shown_text(Outcome outcome);

// The outcome a stored word names; nothing for a word that names none.
std::optional<Outcome> outcome_from_stored(const QString& text);

}  // namespace korva
