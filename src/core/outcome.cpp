/*
 * Turns outcomes into their stored and shown words, and stored words back into outcomes by
 * comparing against the same stored_text() that writes them.
 */
#include "core/outcome.h"

namespace korva {

namespace {

// A new outcome needs an entry here as well as a case in stored_text(), or its word will not read
// back.
constexpr Outcome ALL[] = {Outcome::Pending, Outcome::Running,        Outcome::Done,       Outcome::Skipped,
                           Outcome::Failed,  Outcome::ExistingOutput, Outcome::NotVerified};

}  // namespace

QString stored_text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pending: return QStringLiteral("pending");
    case Outcome::Running: return QStringLiteral("running");
    case Outcome::Done: return QStringLiteral("done");
    case Outcome::Skipped: return QStringLiteral("skipped");
    case Outcome::Failed: return QStringLiteral("failed");
    case Outcome::ExistingOutput: return QStringLiteral("existing output");
    case Outcome::NotVerified: return QStringLiteral("not verified");
    }
    return {};
}

QString shown_text(Outcome outcome)
{
    if (outcome == Outcome::NotVerified)
        return QStringLiteral("done (not verified)");
    return stored_text(outcome);
}

std::optional<Outcome> outcome_from_stored(const QString& text)
{
    // The match is exact, so the shown "done (not verified)" names no outcome.
    for (const Outcome outcome : ALL)
        if (stored_text(outcome) == text)
            return outcome;
    return std::nullopt;
}

}  // namespace korva
