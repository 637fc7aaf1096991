#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korva {

class AppContext;
struct SourcePicture;
struct VideoChoice;

// What an output should be: how long it lasts, its video codec, size and frame
// rate. Each is checked only when known (absent, empty or 0 when not).
struct OutputExpectation {
    std::optional<double> seconds;
    QString codec;  // as ffprobe names it: "h264", "hevc", "av1", "vp9"
    int width = 0;
    int height = 0;
    // The size is the source's own, which ffmpeg turns with the source's
    // rotation (a phone's portrait video): either way round is right.
    bool either_way_round = false;
    std::optional<double> fps;

    // An expectation of the length alone.
    static OutputExpectation lasting(std::optional<double> seconds);
};

// What the probe of a finished output says against what the encode should have made.
struct OutputCheck {
    // A video stream of the codec, size and frame rate expected, lasting as
    // expected within max(1 s, 2 %), that decodes at its start, middle and end.
    bool verified = false;
    bool shorter = false;            // lasts clearly less than expected
    std::optional<double> seconds;   // how long the output's video lasts
    std::optional<double> expected;  // how long it should last
    int subtitle_streams = 0;        // how many subtitle streams it holds
    QString why;                     // what failed, when not verified
};

// Checks an output from its full probe: its main video stream's length (the
// container's only when the stream gives none) against the expected one, which
// is absent when it cannot be verified; then its codec, size and frame rate.
OutputCheck check_output(const QJsonObject& output_probe, const OutputExpectation& expected);

// check_output, then, for an output that passes it, a decode of a few frames at
// its start, middle and end with ffmpeg: a file that probes right but does not
// play is not verified either.
OutputCheck verify_output(const AppContext& ctx, const QString& output, const QJsonObject& output_probe,
                          const OutputExpectation& expected);

// "⚠️ Output not verified: a.mp4 (why)" for an output that was not verified; empty otherwise.
QString not_verified_warning(const OutputCheck& check, const QString& file);

// "⚠️ Output is shorter than expected (…)" for a short output; empty otherwise.
QString short_output_warning(const OutputCheck& check, const QString& file);

// What an encode of a source whose video lasts `source_seconds` (as
// `get_video_duration` reads it) should last with the clip settings as they are now.
std::optional<double> expected_duration(const AppContext& ctx, std::optional<double> source_seconds);

// What the plain encode of a source with this picture makes with these video
// choices: its length as expected_duration, the encoder's codec, the chosen size
// (or the source's, made even) and the chosen frame rate.
OutputExpectation expected_output(const AppContext& ctx, const VideoChoice& video, const SourcePicture& picture,
                                  std::optional<double> source_seconds);

}  // namespace korva
