/*
 * Decides before a run whether the current settings can be encoded with the ffmpeg at hand.
 * check_run_settings goes through number ranges, format combinations and then encoders, and the
 * first problem found becomes the refusal.
 */
#include "encode/run_readiness.h"

#include "core/app_context.h"
#include "core/setting_ranges.h"
#include "encode/audio_choice.h"
#include "encode/format_rules.h"
#include "media/ffmpeg_encoders.h"

namespace korva {

namespace {

// Why this ffmpeg cannot run the encoders the settings need, or empty. Only
// choices that not every ffmpeg has make it ask for the listing.
QString missing_encoder(const AppContext& ctx)
{
    const JobSettings& s = ctx.settings;
    struct Need {
        QString encoder;
        QString what;  // how the refusal names it
        QString instead;
    };
    std::vector<Need> needs;
    if (encodes_opus(s))
        needs.push_back({audio_encoder(s.audio_codec.get()), QStringLiteral("Opus encoder (libopus)"),
                         QStringLiteral("choose another audio codec, or use an ffmpeg built with libopus")});
    if (optional_encoders().contains(s.encoder.get()))
        needs.push_back(
            {s.encoder.get(), QStringLiteral("%1 encoder").arg(s.encoder.get()),
             QStringLiteral("choose another encoder, or use an ffmpeg built with %1").arg(s.encoder.get())});
    // With no such need the run is not held up, or refused, by asking ffmpeg for its listing.
    if (needs.empty())
        return {};
    const EncoderListing encoders = ffmpeg_encoders(ctx.tools.ffmpeg);
    // A listing that fails refuses the run too; the first need stands for all of them in the
    // sentence.
    if (!encoders.ok)
        return QStringLiteral("could not ask ffmpeg for its %1: %2").arg(needs.front().what, encoders.error);
    for (const Need& need : needs)
        if (!encoders.names.contains(need.encoder))
            return QStringLiteral("this ffmpeg has no %1: %2").arg(need.what, need.instead);
    return {};
}

}  // namespace

RunReadiness check_run_settings(const AppContext& ctx)
{
    const JobSettings& s = ctx.settings;
    RunReadiness readiness;
    readiness.refusal = first_range_problem(s);
    if (readiness.refusal.isEmpty())
        readiness.refusal = combination_problem(s);
    // The encoder check comes last of the three since it may have to ask ffmpeg, and notes are
    // gathered only for a run that may start.
    if (readiness.refusal.isEmpty())
        readiness.refusal = missing_encoder(ctx);
    if (readiness.refusal.isEmpty())
        readiness.notes = audio_choice_notes(s);
    return readiness;
}

}  // namespace korva
