#pragma once

#include <QString>

#include <limits>

namespace korva {

class Setting;
struct JobSettings;

// The span a numeric setting may take: what the window's control offers.
struct NumberRange {
    double min = 0;
    // Infinity: no upper end (a clip time, bounded only by the clip it cuts).
    double max = std::numeric_limits<double>::infinity();

    bool contains(double value) const { return value >= min && value <= max; }
    bool bounded() const { return max != std::numeric_limits<double>::infinity(); }
    int whole_min() const { return static_cast<int>(min); }
    int whole_max() const { return static_cast<int>(max); }
};

// The one table of ranges: the window's controls take their ends from it, and
// every value that comes in as text (the command line) is checked against it.
inline constexpr NumberRange kQualityRange{16, 32};        // CRF
inline constexpr NumberRange kDelayRange{0, 60};           // seconds before each file
inline constexpr int kDelayStep = 5;                       // the Delay list's step
inline constexpr NumberRange kAudioVolumeRange{0.1, 2.0};  // 1.0 = unchanged
inline constexpr NumberRange kClipTimeRange{};             // seconds from the start; 0 or more
inline constexpr NumberRange kMaxRetriesRange{0, 10};
inline constexpr NumberRange kParallelJobsRange{1, 8};     // files encoded at once
inline constexpr NumberRange kWatchSettleRange{0, 86400};  // seconds a watched file must stay unchanged
inline constexpr NumberRange kWatchRescanRange{1, 86400};  // seconds between whole looks

// The range of the numeric setting called `name`, or nullptr for a setting without one.
const NumberRange* range_of(const QString& name);

// Why `setting`'s value is outside its range ("quality must be between 16 and
// 32 (got 99)"), or an empty text when it is inside or the setting has none.
QString range_problem(const Setting& setting);

// The first setting of `settings` outside its range, said as range_problem
// says it, or an empty text.
QString first_range_problem(const JobSettings& settings);

}  // namespace korva
