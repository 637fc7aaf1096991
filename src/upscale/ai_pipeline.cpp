/*
 * Logs that AI upscaling is unavailable, naming the job's source, and returns nothing; no other
 * job field is read.
 */
#include "upscale/ai_pipeline.h"

#include "app/app_context.h"
#include "encode/command_builder.h"

namespace korva {

std::optional<QString> ai_upscale_and_encode_via_frames(AppContext& ctx, const AiJob& job, const VideoChoice&)
{
    ctx.log(QStringLiteral("❌ AI upscaling is not available in this build; %1 was not encoded.").arg(job.source));
    return std::nullopt;
}

}  // namespace korva
