/*
 * Builds a comma-separated FFmpeg filter chain for the chosen upscaling mode, starting with the
 * scale step and adding the optional filters after it. A mode not listed here yields an empty
 * string.
 */
#include "upscale/filter_chain.h"

#include "core/job_settings.h"

#include <QStringList>

namespace korva {

QString build_upscale_filters(const JobSettings& settings, const QString& resolution)
{
    if (resolution == QLatin1String("Original"))
        return {};
    const QString mode = settings.upscale_mode.get();
    const QString scale = QStringLiteral("scale=") + resolution;
    // Amount 1.0 sharpens luma; the chroma amount of 0.0 leaves colour alone.
    const QString sharpen = QStringLiteral("unsharp=5:5:1.0:5:5:0.0");
    QStringList chain;
    if (mode == QLatin1String("none")) {
        // "Use plain Video tab resolution": a plain scale, as the folder run does.
        chain << scale;
    } else if (mode == QLatin1String("ffmpeg_basic")) {
        chain << scale;
        if (settings.upscale_sharpen.get())
            chain << sharpen;
    } else if (mode == QLatin1String("ffmpeg_enhanced")) {
        chain << (settings.upscale_enhanced_lanczos.get() ? scale + QStringLiteral(":flags=lanczos") : scale);
        if (settings.upscale_enhanced_denoise.get())
            chain << QStringLiteral("hqdn3d=1.5:1.5:6:6");
        if (settings.upscale_enhanced_deblock.get())
            chain << QStringLiteral("deblock=alpha=1.0:beta=1.0:block=20");
        if (settings.upscale_enhanced_deband.get())
            chain << QStringLiteral("deband");
        // Comes last because FFmpeg runs the chain left to right: sharpening sooner would also
        // strengthen the noise and block edges that the steps above reduce.
        if (settings.upscale_sharpen.get())
            chain << sharpen;
    }
    return chain.join(QLatin1Char(','));
}

}  // namespace korva
