/*
 * Picks a time range over a chosen video and keeps it in the job settings. Choosing a file starts
 * a worker thread that measures the duration; the result is queued to the window thread, where a
 * ticket check drops it if a newer file was chosen, and otherwise both sliders and the settings
 * are reset to the whole video. Slider movements go into the settings, then through
 * _update_clip_labels, which reconciles the end with the start. The probe list and ticket belong
 * to the window thread, so they need no lock.
 */
#include "ui/clip_tab.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "media/child_process.h"
#include "media/clip_preview.h"
#include "media/probe.h"
#include "ui/bindings.h"
#include "ui/form_helpers.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace korva {

ClipTab::ClipTab(QWidget* page, AppContext& ctx, Dialogs& dialogs, QObject* parent)
    : QObject(parent), ctx_(ctx), dialogs_(dialogs)
{
    build(page);
}

// The workers post their results through this object, so it may not go away while one still runs.
// The first call only polls; after that the child processes are killed again every 100 ms, which
// also catches one started after the previous round.
ClipTab::~ClipTab()
{
    if (wait_for_duration_probes(0))
        return;
    // A probe may wait up to 75 s for ffprobe; the program is closing, so end it.
    while (!wait_for_duration_probes(100))
        ChildProcess::kill_all();
}

void ClipTab::build(QWidget* page)
{
    JobSettings& s = ctx_.settings;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);

    clip_enabled_cb =
        make_check_box(QStringLiteral("Enable clip / trim (keep only selected time range)"), s.clip_enabled);
    layout->addWidget(clip_enabled_cb);

    auto* source_row = new QHBoxLayout;
    source_row->addWidget(new QLabel(QStringLiteral("Preview video for trimming:")));
    clip_source_edit = make_line_edit(s.clip_source_file);
    source_row->addWidget(clip_source_edit, 1);
    browse_button = new QPushButton(QStringLiteral("Browse..."));
    source_row->addWidget(browse_button);
    layout->addLayout(source_row);

    clip_info_label = new QLabel(QStringLiteral("No video loaded. (Browse a file to see duration.)"));
    clip_info_label->setObjectName(QStringLiteral("clip_info_label"));
    layout->addWidget(clip_info_label);
    layout->addSpacing(6);

    // Fills the members passed by reference. The name gives both object names, so "clip_start"
    // yields "clip_start_label" and "clip_start_scale". The range stays 0 to 0, and the slider
    // immovable, until a duration is known; a page step is 20 positions, which is 10 seconds.
    auto add_range_row = [layout](const QString& caption, QLabel*& time_label, QSlider*& slider, const char* name) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(caption));
        row->addStretch(1);
        time_label = new QLabel(QStringLiteral("00:00:00"));
        time_label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_label"));
        row->addWidget(time_label);
        layout->addLayout(row);
        slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QString::fromLatin1(name) + QStringLiteral("_scale"));
        slider->setRange(0, 0);
        slider->setSingleStep(1);
        slider->setPageStep(10 * kStepsPerSecond);
        layout->addWidget(slider);
    };
    add_range_row(QStringLiteral("Start time (keep from):"), clip_start_label, clip_start_scale, "clip_start");
    add_range_row(QStringLiteral("End time (keep until):"), clip_end_label, clip_end_scale, "clip_end");

    layout->addSpacing(6);
    preview_button = new QPushButton(QStringLiteral("Preview selected range in ffplay"));
    layout->addWidget(preview_button, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Placing a slider from code blocks its signals, so only the user's
    // movements reach these.
    connect(clip_start_scale, &QSlider::valueChanged, this,
            [this](int position) { _on_clip_start_changed(position / double(kStepsPerSecond)); });
    connect(clip_end_scale, &QSlider::valueChanged, this,
            [this](int position) { _on_clip_end_changed(position / double(kStepsPerSecond)); });
    connect(browse_button, &QPushButton::clicked, this, &ClipTab::browse_clip_source);
    connect(preview_button, &QPushButton::clicked, this, &ClipTab::preview_clip_in_ffplay);
}

void ClipTab::browse_clip_source()
{
    const QString path = dialogs_.choose_file(QStringLiteral("Select video for trimming preview"),
                                              QStringLiteral("Video files (*.mp4 *.mkv *.webm *.mov *.avi *.flv);;"
                                                             "All files (*.*)"));
    // A cancelled dialog leaves the previous video, range and any running probe as they were.
    if (path.isEmpty())
        return;
    ctx_.settings.clip_source_file.set(path);
    clip_info_label->setText(QStringLiteral("Detecting duration…"));
    start_duration_probe(path);
}

// Earlier probes are not cancelled: they run to their end, and the raised ticket makes
// apply_duration ignore what they report.
void ClipTab::start_duration_probe(const QString& path)
{
    const quint64 ticket = ++probe_ticket_;
    const AppContext* ctx = &ctx_;
    QThread* thread = QThread::create([this, ctx, path, ticket] {
        const std::optional<double> seconds = get_video_duration(*ctx, path, ProbeStop::OnShutdown);
        QMetaObject::invokeMethod(
            this, [this, ticket, seconds] { apply_duration(ticket, seconds); }, Qt::QueuedConnection);
    });
    // Listed and connected before start(), so even a probe that ends at once is found and cleaned
    // up. The finished handler runs queued in the window thread because its context object lives
    // there.
    probes_.push_back(thread);
    // Guarded: wait_for_duration_probes may have deleted the thread already.
    connect(thread, &QThread::finished, this, [this, guard = QPointer<QThread>(thread)] {
        if (!guard)
            return;
        probes_.erase(std::remove(probes_.begin(), probes_.end(), guard.data()), probes_.end());
        guard->deleteLater();
    });
    thread->start();
}

bool ClipTab::wait_for_duration_probes(int timeout_ms)
{
    // One deadline covers the whole list, so three probes and 100 ms still wait 100 ms in total.
    // Finished threads ahead of the first running one are deleted even when the call returns
    // false.
    const QDeadlineTimer deadline(timeout_ms);
    for (auto it = probes_.begin(); it != probes_.end();) {
        if (!(*it)->wait(deadline))
            return false;
        delete *it;
        it = probes_.erase(it);
    }
    return true;
}

void ClipTab::apply_duration(quint64 ticket, std::optional<double> seconds)
{
    if (ticket != probe_ticket_)
        return;  // a newer choice is on its way
    JobSettings& s = ctx_.settings;
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // durations.
    if (!seconds || !(*seconds > 0)) {
        clip_duration = 0.0;
        clip_info_label->setText(QStringLiteral("Unable to detect duration for this file."));
        s.clip_start.set(0.0);
        s.clip_end.set(0.0);
        set_slider_range(clip_start_scale, 0);
        set_slider_range(clip_end_scale, 0);
        _update_clip_labels();
        return;
    }
    const double duration = *seconds;
    clip_duration = duration;
    clip_info_label->setText(
        QStringLiteral("Duration: %1 (%2 seconds)").arg(_format_hms(duration), QString::number(duration, 'f', 1)));
    // The end keeps the exact duration although the slider shows whole seconds only.
    s.clip_start.set(0.0);
    // For 12.7 seconds the setting holds 12.7 while the slider ends at 12, position 24. Were the
    // slider's signals not blocked below, its handler would overwrite the setting with 12.
    s.clip_end.set(duration);
    // The bound keeps whole_seconds * kStepsPerSecond within an int for absurdly long durations.
    const int whole = static_cast<int>(std::min(duration, double(INT_MAX / kStepsPerSecond)));
    // The ranges come before the positions because QSlider clamps a value to the range it has at
    // that moment.
    set_slider_range(clip_start_scale, whole);
    set_slider_range(clip_end_scale, whole);
    place_slider(clip_start_scale, 0);
    place_slider(clip_end_scale, whole);
    _update_clip_labels();
}

void ClipTab::_on_clip_start_changed(double position)
{
    // The sliders deliver finite values only, but the method is public, so other callers are
    // covered too.
    ctx_.settings.clip_start.set(std::isfinite(position) ? position : 0.0);
    _update_clip_labels();
}

void ClipTab::_on_clip_end_changed(double position)
{
    ctx_.settings.clip_end.set(std::isfinite(position) ? position : 0.0);
    _update_clip_labels();
}

// Runs after every change of the range. If clip_end_not_before_start returns another end, the
// setting and the slider take it together, so neither is left showing the old one.
void ClipTab::_update_clip_labels()
{
    JobSettings& s = ctx_.settings;
    const double start = s.clip_start.get();
    double end = s.clip_end.get();
    const double pulled = clip_end_not_before_start(start, end);
    if (pulled != end) {
        end = pulled;
        s.clip_end.set(end);
        place_slider(clip_end_scale, end);
    }
    clip_start_label->setText(_format_hms(start));
    // An end of exactly 0 is shown as the full duration.
    clip_end_label->setText(_format_hms(end != 0.0 ? end : clip_duration));
}

void ClipTab::preview_clip_in_ffplay()
{
    // The qualification picks the free function; the bare name would find this member, which takes
    // no arguments.
    korva::preview_clip_in_ffplay(ctx_, dialogs_);
}

// Rounds to the nearest half second: 12.5 becomes position 25. The blocked signals keep the change
// from coming back as a user movement.
void ClipTab::place_slider(QSlider* slider, double seconds)
{
    const QSignalBlocker block(slider);
    slider->setValue(static_cast<int>(std::lround(seconds * kStepsPerSecond)));
}

void ClipTab::set_slider_range(QSlider* slider, int whole_seconds)
{
    // Shrinking a range can move the current value and emit valueChanged, so this needs the
    // blocker as well.
    const QSignalBlocker block(slider);
    slider->setRange(0, whole_seconds * kStepsPerSecond);
}

}  // namespace korva
