/*
 * Keeps the live picture of a run and estimates the time left. Worker threads report through
 * begin_file(), encode_started(), encode_progress() and end_file(), each into a slot found by its
 * thread id, while snapshot() combines the slots into one copy for display. All of it is guarded
 * by one mutex, and the private helpers expect their caller to hold it. Measured durations and
 * sizes also give a seconds-per-byte rate for judging files not yet probed.
 */
#include "core/run_monitor.h"

#include "core/run_state.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <cmath>

namespace korva {

namespace {

// Seconds of video in `rest`, or nothing while some file can be judged neither way.
std::optional<double> media_of(const std::vector<RemainingFile>& rest, std::optional<double> seconds_per_byte)
{
    // One file that cannot be judged voids the whole sum, as a partial total would promise too
    // short a wait; an empty list gives 0. A 60 s file plus 1,000,000 bytes at 0.00001 s per byte
    // gives 70.
    double media = 0;
    for (const RemainingFile& f : rest) {
        if (f.duration && *f.duration > 0)
            media += *f.duration;
        else if (f.bytes > 0 && seconds_per_byte && *seconds_per_byte > 0)
            media += static_cast<double>(f.bytes) * *seconds_per_byte;
        else
            return std::nullopt;
    }
    return media;
}

}  // namespace

TimeLeft estimate_time_left(std::optional<double> speed, std::optional<double> duration, std::optional<double> position,
                            const std::vector<RemainingFile>& rest, std::optional<double> seconds_per_byte)
{
    TimeLeft left;
    if (!speed || *speed <= 0 || !duration || *duration <= 0)
        return left;
    // A position beyond the duration counts as nothing left. At speed 2, 40 s into a 100 s file
    // leaves 30 s; with 120 s of media to come the run needs 90 s.
    left.file = std::max(0.0, *duration - std::clamp(position.value_or(0.0), 0.0, *duration)) / *speed;
    if (const std::optional<double> media = media_of(rest, seconds_per_byte))
        left.run = *left.file + *media / *speed;
    return left;
}

void RunMonitor::run_started(RunKind kind)
{
    QMutexLocker lock(&mutex_);
    // Sizes, measured durations and the byte rate are not cleared, so a later run can estimate
    // from what earlier ones learned. The `remaining` callback is dropped, so set_remaining() must
    // come after this call.
    state_ = RunSnapshot{};
    state_.phase = RunPhase::Running;
    state_.kind = kind;
    clock_.start();
    remaining_ = nullptr;
    slots_.clear();
    next_order_ = 0;
    handed_over_.clear();
    begun_.clear();
    rest_.clear();
    paused_ms_ = 0;
    if (pause_clock_.isValid())
        pause_clock_.start();  // a pause left on counts from the run's start
}

void RunMonitor::run_ended(RunPhase phase, const QString& summary)
{
    QMutexLocker lock(&mutex_);
    state_.summary = summary;
    // Frozen before the clock is invalidated, since a snapshot of an ended run reads this stored
    // figure.
    state_.elapsed_ms = clock_.isValid() ? clock_.elapsed() : 0;
    clock_.invalidate();
    // A failure reported through fail() outlasts the phase passed in here.
    if (state_.phase != RunPhase::Failed)
        state_.phase = phase;
    state_.speed.reset();
    state_.percent.reset();
    remaining_ = nullptr;
    rest_.clear();
    slots_.clear();
}

void RunMonitor::fail(const QString& log_line)
{
    QMutexLocker lock(&mutex_);
    state_.phase = RunPhase::Failed;
    state_.reason = without_symbol(log_line);
    // The clock runs on, so run_ended() can still record the full time.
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
    // Sizes are read from disk once and then remembered, including the 0 of a missing file.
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

qint64 RunMonitor::paused_total_ms() const
{
    // Finished pauses plus the one going on now.
    return paused_ms_ + (pause_clock_.isValid() ? pause_clock_.elapsed() : 0);
}

RunMonitor::Slot* RunMonitor::own_slot()
{
    // The pointer leads into the hash, so use it only under the lock and before another slot is
    // inserted.
    auto it = slots_.find(QThread::currentThreadId());
    return it == slots_.end() ? nullptr : &it.value();
}

const RunMonitor::Slot* RunMonitor::lead_slot() const
{
    // The first begun of the files encoding; between files, the last one begun.
    const Slot* lead = nullptr;
    // With files 3 and 4 active and 5 finished, 3 leads; once none is active, 5 does.
    const Slot* latest = nullptr;
    for (const Slot& slot : slots_) {
        if (slot.active && (!lead || slot.order < lead->order))
            lead = &slot;
        if (!latest || slot.order > latest->order)
            latest = &slot;
    }
    return lead ? lead : latest;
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
    // Each path is listed once, so a file begun again keeps its number.
    if (!begun_.contains(path))
        begun_ << path;
    Slot& slot = slots_[QThread::currentThreadId()];
    // Clears the duration, position and speed of this thread's previous file.
    slot = Slot{};
    slot.path = path;
    // A handed-over file uses the number reserved for it, whichever thread starts first: if A was
    // given 0 and B 1, A leads even when B begins earlier. The number is used up, so beginning the
    // file again draws a new one.
    slot.order = handed_over_.contains(path) ? handed_over_.take(path) : next_order_++;
    slot.active = true;
    // Never below the number of files already begun, so the display cannot read "5 of 4".
    state_.total_files = std::max<qint64>(total_files, begun_.size());
    rest_.clear();
    rest_.reserve(static_cast<size_t>(rest.size()));
    for (const QString& p : rest) {
        RemainingFile f;
        f.bytes = bytes_of(p);
        // A duration measured by an encode comes before the callback's answer; with neither,
        // media_of() falls back on the size. Unlike `remaining`, this callback runs with the lock
        // held, so a slow one delays the other threads.
        auto known = durations_.constFind(p);
        if (known != durations_.constEnd())
            f.duration = known.value();
        else if (known_duration_)
            f.duration = known_duration_(p);
        rest_.push_back(f);
    }
}

void RunMonitor::hand_over(const QString& path)
{
    QMutexLocker lock(&mutex_);
    handed_over_.insert(path, next_order_++);
}

void RunMonitor::end_file()
{
    QMutexLocker lock(&mutex_);
    // The slot stays, marked inactive, so the display can go on showing the last file until the
    // next begins.
    if (Slot* slot = own_slot())
        slot->active = false;
}

bool RunMonitor::leads() const
{
    QMutexLocker lock(&mutex_);
    const Slot* lead = lead_slot();
    auto own = slots_.constFind(QThread::currentThreadId());
    // Also true when nothing leads or this thread has no slot.
    return !lead || own == slots_.constEnd() || &own.value() == lead;
}

void RunMonitor::set_paused(bool paused)
{
    QMutexLocker lock(&mutex_);
    // Repeating the current state changes nothing, so a pause is neither restarted nor counted
    // twice.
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
    Slot* slot = own_slot();
    if (!slot) {
        // An encode outside a run's files (no file was begun on this thread).
        slot = &slots_[QThread::currentThreadId()];
        slot->order = next_order_++;
        slot->active = true;
    }
    slot->encode_clock.start();
    // A pause going on now counts from here for this encode.
    slot->pause_mark_ms = paused_total_ms();
    slot->duration = duration;
    slot->position.reset();
    slot->percent = 0.0;
    slot->speed.reset();
    if (!duration || *duration <= 0 || slot->path.isEmpty())
        return;
    // A file adds to the rate only on its first measured encode; encoding it again would count its
    // seconds and bytes twice.
    if (!durations_.contains(slot->path)) {
        const qint64 bytes = bytes_of(slot->path);
        if (bytes > 0) {
            measured_seconds_ += *duration;
            measured_bytes_ += bytes;
        }
    }
    durations_.insert(slot->path, *duration);
}

void RunMonitor::encode_progress(std::optional<double> position, std::optional<double> percent,
                                 std::optional<double> speed)
{
    QMutexLocker lock(&mutex_);
    Slot* slot = own_slot();
    if (!slot)
        return;
    // An absent value leaves the last known one in place.
    if (position)
        slot->position = position;
    if (percent)
        slot->percent = percent;
    if (!speed)
        return;
    // ffmpeg's speed is its output time over the wall time since it started,
    // paused time included: over the time it could work instead.
    const qint64 paused = paused_total_ms() - slot->pause_mark_ms;
    // With 100 s of wall time, 20 s of it paused, a reported 1.6 becomes 1.6 × 100 / 80 = 2.0. The
    // raw speed stands when there was no pause or no working time to divide by.
    const qint64 wall = slot->encode_clock.isValid() ? slot->encode_clock.elapsed() : 0;
    slot->speed =
        paused > 0 && wall > paused ? *speed * static_cast<double>(wall) / static_cast<double>(wall - paused) : *speed;
}

void RunMonitor::notice(const QString& line)
{
    QMutexLocker lock(&mutex_);
    // The number rises even when the text repeats, so a reader can tell a new notice from one
    // already seen.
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
    const Slot* lead = lead_slot();
    std::vector<const Slot*> active;
    for (const Slot& slot : slots_)
        if (slot.active)
            active.push_back(&slot);
    // The hash has no useful order; sorting by start number keeps the list steady between
    // snapshots.
    std::sort(active.begin(), active.end(), [](const Slot* a, const Slot* b) { return a->order < b->order; });
    s.encoding = static_cast<int>(active.size());
    for (const Slot* slot : active)
        s.running.push_back({slot->path, slot->percent});
    if (lead) {
        s.file = QFileInfo(lead->path).fileName();
        // An encode outside the run's files is not in begun_, so indexOf() gives -1 and the number
        // becomes 0, which run_state_text() shows as "Starting".
        s.file_number = static_cast<int>(begun_.indexOf(lead->path)) + 1;
        // With several at once the number tells how many files have been begun, not the leader's
        // place.
        if (active.size() > 1)
            s.file_number = static_cast<int>(begun_.size());
        s.percent = lead->percent;
        s.speed = lead->speed;
    }
    if (s.phase != RunPhase::Running || !lead)
        return s;
    std::optional<double> per_byte;
    if (measured_bytes_ > 0)
        per_byte = measured_seconds_ / static_cast<double>(measured_bytes_);
    // Includes the gap between files, when none is active and the lead slot is the last one begun.
    if (active.size() <= 1) {
        s.left = estimate_time_left(s.speed, lead->duration, lead->position, rest_, per_byte);
        return s;
    }
    // Several at once: the files' speeds add up, and the run's media left
    // (what the running files still have, then every file to come) goes at
    // that combined speed.
    double speed = 0;
    double media = 0;
    bool known = true;
    for (const Slot* slot : active) {
        // One file without speed or duration rules out the run estimate, but the loop goes on so
        // that the other speeds still add up.
        if (!slot->speed || *slot->speed <= 0 || !slot->duration || *slot->duration <= 0) {
            known = false;
            continue;
        }
        speed += *slot->speed;
        media += std::max(0.0, *slot->duration - std::clamp(slot->position.value_or(0.0), 0.0, *slot->duration));
    }
    s.speed = speed > 0 ? std::optional<double>(speed) : std::nullopt;
    // The file estimate is the leader's alone, at its own speed and not the combined one.
    s.left.file = estimate_time_left(lead->speed, lead->duration, lead->position, {}, per_byte).file;
    if (!known)
        return s;
    // Every active speed is above zero here, so the division holds. Speeds 1 and 3 with 30 s and
    // 50 s left and 120 s to come give 200 / 4 = 50 s.
    if (const std::optional<double> rest = media_of(rest_, per_byte))
        s.left.run = (media + *rest) / speed;
    return s;
}

QString format_clock(double seconds)
{
    // Rounded to whole seconds before splitting, so 59.6 shows as 1:00 and not 0:60. 3725 gives
    // 1:02:05, and a negative time gives 0:00.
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
    // Drops the leading symbol and space of a log line: "⏸️ Paused" gives "Paused". A line without
    // letters or digits comes back empty.
    while (i < line.size() && !line.at(i).isLetterOrNumber())
        ++i;
    return line.mid(i);
}

QString run_state_text(const RunSnapshot& s, const RunState& flags, int probing)
{
    // The order of the checks sets what wins: in a run, a pause hides a pending stop, because
    // nothing finishes until it is resumed. Outside a run, probing and then a pause left on come
    // before the last run's result.
    if (s.phase == RunPhase::Running) {
        if (flags.paused)
            return QStringLiteral("Paused — press Resume");
        if (flags.stopping)
            return s.encoding > 1 ? QStringLiteral("Stopping after these %1 files").arg(s.encoding)
                                  : QStringLiteral("Stopping after this file");
        if (s.encoding > 1) {
            QStringList names;
            for (const RunningFile& f : s.running)
                names << QFileInfo(f.path).fileName();
            return QStringLiteral("%1 encoding (%2 of %3): %4")
                .arg(s.encoding)
                .arg(s.file_number)
                .arg(s.total_files)
                .arg(names.join(QStringLiteral(", ")));
        }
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
