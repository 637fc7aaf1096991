#pragma once

#include <QString>

#include <optional>

namespace korva {

// What choosing a preset profile writes. Every profile also writes frame rate
// "30" and container "mp4"; the speed preset is only narrowed afterwards.
struct PresetProfile {
    QString hardware_target;
    QString encoder;
    QString resolution;
    QString framerate;
    QString output_format;
};

// The profile called `name` ("Intel QSV 4K") on system `os`, or nothing for
// "Custom" and any other name. The AMD family's encoder depends on the system.
std::optional<PresetProfile> preset_profile(const QString& name, const QString& os);

// The 1080p profile of a hardware target ("Intel GPU" → "Intel QSV 1080p"),
// or an empty text for a value outside the four targets.
QString profile_for_hardware_target(const QString& hardware_target);

}  // namespace korva
