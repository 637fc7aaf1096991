/*
 * Decides before a run whether the settings can be encoded, and stops at the first problem. The
 * checks go from number ranges to the output format to ffmpeg's encoder list, so ffmpeg is asked
 * only about Opus in a format that can hold it. A refusal is returned without notes; these are
 * gathered once the checks have passed.
 */
#include "encode/run_readiness.h"

#include "core/app_context.h"
#include "core/setting_ranges.h"
#include "encode/audio_choice.h"
#include "media/ffmpeg_encoders.h"

namespace korva {

RunReadiness check_run_settings(const AppContext& ctx)
{
    const JobSettings& s = ctx.settings;
    RunReadiness readiness;
    readiness.refusal = first_range_problem(s);
    if (!readiness.refusal.isEmpty())
        return readiness;
    if (encodes_opus(s)) {
        const QString format = s.output_format.get();
        if (!format_holds_opus(format)) {
            readiness.refusal = QStringLiteral("Opus audio cannot be stored in %1 files: choose mp4, mkv or webm "
                                               "as the format, or another audio codec")
                                    .arg(format);
            return readiness;
        }
        const EncoderListing encoders = ffmpeg_encoders(ctx.tools.ffmpeg);
        // A failed listing is kept apart from one that lacks the encoder, so the user reads
        // ffmpeg's error instead of advice to change the codec.
        if (!encoders.ok) {
            readiness.refusal =
                QStringLiteral("could not ask ffmpeg for its Opus encoder (libopus): %1").arg(encoders.error);
            return readiness;
        }
        if (!encoders.names.contains(audio_encoder(s.audio_codec.get()))) {
            readiness.refusal = QStringLiteral("this ffmpeg has no Opus encoder (libopus): choose another audio "
                                               "codec, or use an ffmpeg built with libopus");
            return readiness;
        }
    }
    readiness.notes = audio_choice_notes(s);
    return readiness;
}

}  // namespace korva
