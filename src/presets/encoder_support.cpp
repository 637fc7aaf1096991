/*
 * Sends up to two queries to the configured ffmpeg and turns the encoder listing into status log
 * warnings. If the listing fails, that one failure is logged and nothing else runs, so no family
 * is reported missing on the strength of an empty list. The hardware acceleration result goes to
 * the debug log only and has no effect on the warnings.
 */
#include "presets/encoder_support.h"

#include "core/app_context.h"
#include "core/system_name.h"
#include "media/child_process.h"
#include "media/ffmpeg_encoders.h"

#include <algorithm>

namespace korva {

namespace {

// The names are alternatives: finding one of them is enough to keep the warning back.
struct Family {
    QStringList names;
    QString warning;
};

}  // namespace

void check_encoder_support(const AppContext& ctx)
{
    const QString& ffmpeg = ctx.tools.ffmpeg;

    // The same listing a run's start asks for (and then finds remembered).
    const EncoderListing encoders = ffmpeg_encoders(ffmpeg);
    if (!encoders.ok) {
        ctx.log(QStringLiteral("⚠️ Could not verify encoder support: ") + encoders.error);
        return;
    }
    // The search below is case sensitive and its names are lower case, hence the folding; the
    // debug log shows this folded text as well.
    const QString list = encoders.text.toLower();

    // No time limit and, on Windows, no hidden console: a quick listing.
    const QStringList hwaccels_args{"-hide_banner", "-hwaccels"};
    const ChildResult hwaccels = run_child(ffmpeg, hwaccels_args);
    if (hwaccels.ok())
        ctx.debug(QStringLiteral("📋 FFmpeg -hwaccels:\n") + QString::fromUtf8(hwaccels.output));
    else
        ctx.debug(QStringLiteral("⚠️ Could not query -hwaccels: ") +
                  child_failure_text(ffmpeg, hwaccels_args, hwaccels));

    const QString amd_warning = QStringLiteral(
        "⚠️ AMD GPU encoders not detected. On Windows you need AMF; on Linux you need VAAPI and an ffmpeg built with VAAPI.");
    const Family families[] = {
        {{"h264_nvenc", "hevc_nvenc"},
         QStringLiteral("⚠️ NVIDIA GPU encoders not detected. Either the NVIDIA driver/libnvidia-encode isn\u2019t "
                        "installed or this ffmpeg was built without NVENC.")},
        {is_windows(ctx.os_name) ? QStringList{"h264_amf", "hevc_amf"} : QStringList{"h264_vaapi", "hevc_vaapi"},
         amd_warning},
        {{"h264_qsv", "hevc_qsv"},
         QStringLiteral("⚠️ Intel QSV encoders not detected. Ensure proper drivers and ffmpeg built with QSV.")},
    };
    for (const Family& family : families) {
        // A plain substring search over the whole text: a listing with hevc_nvenc but no
        // h264_nvenc still counts as NVIDIA found.
        const bool found = std::any_of(family.names.begin(), family.names.end(),
                                       [&list](const QString& name) { return list.contains(name); });
        if (!found)
            ctx.log(family.warning);
    }

    ctx.debug(QStringLiteral("📋 FFmpeg encoder list:\n") + list);
    ctx.debug(QStringLiteral("✅ Encoder detection complete."));
}

}  // namespace korva
