#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace korva {

class AppContext;
struct ChildOptions;
struct JobSettings;

// What the summary probe reads from a source.
struct ProbeSummary {
    QString codec;  // first video stream's codec, "" when missing
    int width = 0;
    int height = 0;
    qint64 bitrate = 0;                          // container's overall bit rate, 0 when missing
    QString format = QStringLiteral("Unknown");  // ffprobe's comma-separated format names
    QString pix_fmt;                             // first video stream's pixel format, "" when not told
};

// What ends a probe early, its ffprobe killed at once: the probes a run makes
// end at Force Stop; those it takes ahead for the next file at any stop (a
// stopping run starts no next file, so nobody would wait for them); the others
// (snapshots of new items, the clip tab) only when the program is ending, as a
// Force Stop left on after a run is no reason to fail them.
enum class ProbeStop { OnForceStop, OnAnyStop, OnShutdown };

// Whether someone waits for a probe now, or it is taken ahead for a file still
// to come: look-ahead probes run at a low CPU priority, so they take what the
// encode leaves idle instead of slowing it.
enum class ProbeNeed { Now, Ahead };

// Summary of the first video stream and the container; nothing when probing
// failed or the file has no video stream (with a debug line saying why).
// A file already probed the same way and unchanged since is not probed again;
// one being probed that way right now is waited for (this holds for durations too).
// On failure `failure` (when given) receives why, as the debug line says it.
std::optional<ProbeSummary> ffprobe_info(const AppContext& ctx, const QString& path,
                                         ProbeStop stop = ProbeStop::OnForceStop, ProbeNeed need = ProbeNeed::Now,
                                         QString* failure = nullptr);

// How long the file's video lasts, in seconds: its main video stream's own
// duration, else the container's (15 s limit, then one retry with 60 s);
// nothing on failure. An audio or subtitle stream running longer does not count.
std::optional<double> get_video_duration(const AppContext& ctx, const QString& path,
                                         ProbeStop stop = ProbeStop::OnForceStop, ProbeNeed need = ProbeNeed::Now);

// The duration a probe already found for `path` as it is now, without probing.
std::optional<double> known_video_duration(const AppContext& ctx, const QString& path);

// ffprobe's whole JSON (streams and format); empty on any failure, silently.
QJsonObject ffprobe_full_info(const AppContext& ctx, const QString& path, ProbeStop stop = ProbeStop::OnForceStop);

// Seconds a stream lasts by its own word: its `duration`, or in Matroska its
// "DURATION" tag ("00:00:04.000000000"); nothing when it gives neither.
std::optional<double> stream_seconds(const QJsonObject& stream);

// The first video stream of a probe's JSON that is not an attached picture
// (cover art); empty when there is none.
QJsonObject main_video_stream(const QJsonObject& probe);

// How long a file lasts by a probe's JSON: the main video stream's seconds
// (`from_video`), else the container's.
struct MediaLength {
    std::optional<double> seconds;
    bool from_video = false;
};
MediaLength video_length(const QJsonObject& probe);

// Compact summary kept with a queue item: codec, res, bitrate_k, format.
// A snapshot probe: it ends early only when the program is ending.
QVariantMap _probe_quick(const AppContext& ctx, const QString& path, ProbeNeed need = ProbeNeed::Now);
QVariantMap quick_summary(const std::optional<ProbeSummary>& summary);

// How a probe child is started: separate channels, the time limit, the stop that kills it, its priority.
ChildOptions probe_options(const AppContext& ctx, int timeout_ms, ProbeStop stop = ProbeStop::OnForceStop,
                           ProbeNeed need = ProbeNeed::Now);

}  // namespace korva
