/*
 * Translates between profile names and the values they stand for. A name is a family prefix, one
 * space and a size suffix, looked up in two constant tables; the way back starts from a hardware
 * target and yields a name that the forward lookup accepts.
 */
#include "presets/preset_profiles.h"

#include "core/system_name.h"

namespace korva {

namespace {

struct Family {
    const char* prefix;
    const char* hardware_target;
};

constexpr Family kFamilies[] = {
    {"CPU", "CPU"},
    {"Nvidia GPU", "Nvidia GPU"},
    {"AMD GPU", "AMD GPU"},
    {"Intel QSV", "Intel GPU"},
};

struct Size {
    const char* suffix;
    const char* resolution;
};

// 480p writes 640x480 although the Resolution list offers 854x480; the setting
// holds it all the same.
constexpr Size kSizes[] = {
    {"480p", "640x480"}, {"720p", "1280x720"}, {"1080p", "1920x1080"}, {"1440p", "2560x1440"},
    {"4K", "3840x2160"}, {"5K", "5120x2880"},  {"8K", "7680x4320"},
};

// Any prefix not tested here ends up with the QSV encoder, so a new row in kFamilies needs its own
// branch.
QString family_encoder(const QString& prefix, const QString& os)
{
    if (prefix == QLatin1String("CPU"))
        return QStringLiteral("libx265");
    if (prefix == QLatin1String("Nvidia GPU"))
        return QStringLiteral("hevc_nvenc");
    if (prefix == QLatin1String("AMD GPU"))
        return is_windows(os) ? QStringLiteral("hevc_amf") : QStringLiteral("hevc_vaapi");
    return QStringLiteral("hevc_qsv");
}

}  // namespace

std::optional<PresetProfile> preset_profile(const QString& name, const QString& os)
{
    for (const Family& family : kFamilies) {
        const QString prefix = QLatin1String(family.prefix);
        // The space is part of the match, so "CPU" alone is no profile. "Intel QSV 4K" leaves the
        // suffix "4K" and gives "Intel GPU", hevc_qsv and 3840x2160.
        if (!name.startsWith(prefix + QLatin1Char(' ')))
            continue;
        const QString suffix = name.mid(prefix.size() + 1);
        for (const Size& size : kSizes) {
            if (suffix == QLatin1String(size.suffix))
                return PresetProfile{QLatin1String(family.hardware_target), family_encoder(prefix, os),
                                     QLatin1String(size.resolution), QStringLiteral("30"), QStringLiteral("mp4")};
        }
    }
    return std::nullopt;
}

// The size appended here must stay in kSizes, or the returned name would no longer resolve.
QString profile_for_hardware_target(const QString& hardware_target)
{
    for (const Family& family : kFamilies) {
        if (hardware_target == QLatin1String(family.hardware_target))
            return QLatin1String(family.prefix) + QStringLiteral(" 1080p");
    }
    return {};
}

}  // namespace korva
