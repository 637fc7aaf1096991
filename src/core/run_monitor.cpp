#include "core/run_monitor.h"

#include "core/run_state.h"

#include <QFileInfo>

#include <cmath>

namespace korva {

TimeLeft estimate_time_left(std::optional<double> speed, std::optional<double> duration, std::optional<double> position,
                            const std::vector<RemainingFile>& rest, std::optional<double> seconds_per_byte)
{
    TimeLeft left;
    if (!speed || *speed <= 0 || !duration || *duration <= 0)
        return left;
    left.file = std::max(0.0, *duration - std::clamp(position.value_or(0.0), 0.0, *duration)) / *speed;
    double media = 0;
    for (const RemainingFile& f : rest) {
        if (f.duration && *f.duration > 0)
            media += *f.duration;
        else if (f.bytes > 0 && seconds_per_byte && *seconds_per_byte > 0)
            media += static_cast<double>(f.bytes) * *seconds_per_byte;
        else
            return left;
    }
    left.run = *left.file + media / *speed;
    return left;
}

void RunMonitor::run_started(RunKind kind)
{
    QMutexLocker lock(&mutex_);
    state_ = RunSnapshot{};
    state_.phase = RunPhase::Running;
    state_.kind = kind;
    clock_.start();
    remaining_ = nullptr;
    current_path_.clear();
    begun_.clear();
    duration_.reset();
    position_.reset();
    rest_.clear();
}

void RunMonitor::run_ended(RunPhase phase, const QString& summary)
{
    QMutexLocker lock(&mutex_);
    state_.summary = summary;
    state_.elapsed_ms = clock_.isValid() ? clock_.elapsed() : 0;
    clock_.invalidate();
    if (state_.phase != RunPhase::Failed)
        state_.phase = phase;
    state_.speed.reset();
    state_.percent.reset();
    remaining_ = nullptr;
    rest_.clear();
    duration_.reset();
    position_.reset();
}

void RunMonitor::fail(const QString& log_line)
{
    QMutexLocker lock(&mutex_);
    state_.phase = RunPhase::Failed;
    state_.reason = without_symbol(log_line);
    if (clock_.isValid())
        state_.elapsed_ms = clock_.elapsed();
}

void RunMonitor::set_remaining(std::function<QStringList()> remaining)
{
    QMutexLocker lock(&mutex_);
    remaining_ = std::move(remaining);
}

qint64 RunMonitor::bytes_of(const QString& path)
{
    auto it = sizes_.constFind(path);
    if (it != sizes_.constEnd())
        return it.value();
    const qint64 bytes = std::max<qint64>(0, QFileInfo(path).size());
    sizes_.insert(path, bytes);
    return bytes;
}

void RunMonitor::set_known_duration(std::function<std::optional<double>(const QString&)> known_duration)
{
    QMutexLocker lock(&mutex_);
    known_duration_ = std::move(known_duration);
}

void RunMonitor::begin_file(const QString& path, qint64 total_files, std::optional<QStringList> known_rest)
{
    std::function<QStringList()> remaining;
    {
        QMutexLocker lock(&mutex_);
        remaining = remaining_;
    }
    // Asked outside the lock: the answer may take the queue's own lock.
    const QStringList rest = known_rest ? *known_rest : remaining ? remaining() : QStringList{};

    QMutexLocker lock(&mutex_);
    if (!begun_.contains(path))
        begun_ << path;
    current_path_ = path;
    state_.file_number = static_cast<int>(begun_.indexOf(path)) + 1;
    state_.total_files = std::max<qint64>(total_files, begun_.size());
    state_.file = QFileInfo(path).fileName();
    state_.percent.reset();
    state_.speed.reset();
    duration_.reset();
    position_.reset();
    rest_.clear();
    rest_.reserve(static_cast<size_t>(rest.size()));
    for (const QString& p : rest) {
        RemainingFile f;
        f.bytes = bytes_of(p);
        auto known = durations_.constFind(p);
        if (known != durations_.constEnd())
            f.duration = known.value();
        else if (known_duration_)
            f.duration = known_duration_(p);
        rest_.push_back(f);
    }
}

void RunMonitor::set_paused(bool paused)
{
    QMutexLocker lock(&mutex_);
    if (paused && !pause_clock_.isValid()) {
        pause_clock_.start();
    } else if (!paused && pause_clock_.isValid()) {
        paused_ms_ += pause_clock_.elapsed();
        pause_clock_.invalidate();
    }
}

void RunMonitor::encode_started(std::optional<double> duration)
{
    QMutexLocker lock(&mutex_);
    encode_clock_.start();
    paused_ms_ = 0;
    if (pause_clock_.isValid())
        pause_clock_.start();  // a pause that began before this encode counts from here
    duration_ = duration;
    position_.reset();
    state_.percent = 0.0;
    state_.speed.reset();
    if (!duration || *duration <= 0 || current_path_.isEmpty())
        return;
    if (!durations_.contains(current_path_)) {
        const qint64 bytes = bytes_of(current_path_);
        if (bytes > 0) {
            measured_seconds_ += *duration;
            measured_bytes_ += bytes;
        }
    }
    durations_.insert(current_path_, *duration);
}

void RunMonitor::encode_progress(std::optional<double> position, std::optional<double> percent,
                                 std::optional<double> speed)
{
    QMutexLocker lock(&mutex_);
    if (position)
        position_ = position;
    if (percent)
        state_.percent = percent;
    if (!speed)
        return;
    // ffmpeg's speed is its output time over the wall time since it started,
    // paused time included: over the time it could work instead.
    const qint64 paused = paused_ms_ + (pause_clock_.isValid() ? pause_clock_.elapsed() : 0);
    const qint64 wall = encode_clock_.isValid() ? encode_clock_.elapsed() : 0;
    state_.speed =
        paused > 0 && wall > paused ? *speed * static_cast<double>(wall) / static_cast<double>(wall - paused) : *speed;
}

void RunMonitor::notice(const QString& line)
{
    QMutexLocker lock(&mutex_);
    ++notice_number_;
    notice_ = line;
}

std::pair<int, QString> RunMonitor::last_notice() const
{
    QMutexLocker lock(&mutex_);
    return {notice_number_, notice_};
}

RunSnapshot RunMonitor::snapshot() const
{
    QMutexLocker lock(&mutex_);
    RunSnapshot s = state_;
    if (s.phase == RunPhase::Running && clock_.isValid())
        s.elapsed_ms = clock_.elapsed();
    if (s.phase == RunPhase::Running) {
        std::optional<double> per_byte;
        if (measured_bytes_ > 0)
            per_byte = measured_seconds_ / static_cast<double>(measured_bytes_);
        s.left = estimate_time_left(s.speed, duration_, position_, rest_, per_byte);
    }
    return s;
}

QString format_clock(double seconds)
{
    const qint64 total = std::max<qint64>(0, std::llround(seconds));
    const qint64 h = total / 3600;
    const qint64 m = total / 60 % 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString without_symbol(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && !line.at(i).isLetterOrNumber())
        ++i;
    return line.mid(i);
}

QString run_state_text(const RunSnapshot& s, const RunState& flags, int probing)
{
    if (s.phase == RunPhase::Running) {
        if (flags.paused)
            return QStringLiteral("Paused — press Resume");
        if (flags.stopping)
            return QStringLiteral("Stopping after this file");
        if (s.file_number > 0)
            return QStringLiteral("Encoding %1 of %2: %3").arg(s.file_number).arg(s.total_files).arg(s.file);
        return QStringLiteral("Starting");
    }
    if (probing > 0)
        return QStringLiteral("Probing %1 files").arg(probing);
    if (flags.paused)
        return QStringLiteral("Paused");
    switch (s.phase) {
    case RunPhase::Finished:
        return s.summary.isEmpty() ? QStringLiteral("Finished") : QStringLiteral("Finished: ") + s.summary;
    case RunPhase::Stopped:
        return s.summary.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Stopped: ") + s.summary;
    case RunPhase::Failed: return QStringLiteral("Failed: %1").arg(s.reason);
    default: return QStringLiteral("Idle");
    }
}

}  // namespace korva
