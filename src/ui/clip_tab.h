#pragma once

#include <QObject>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QThread;
class QWidget;

namespace korva {

class AppContext;
class Dialogs;

// The "Clip / Trim" page: one global time range that encodes keep when
// clipping is on, picked on sliders over the duration of a chosen video and
// previewed in ffplay. Window thread only; the duration probe runs on its own
// thread and its result comes back here.
class ClipTab : public QObject {
    Q_OBJECT
public:
    ClipTab(QWidget* page, AppContext& ctx, Dialogs& dialogs, QObject* parent = nullptr);
    // Ends and waits for any duration probe still running.
    ~ClipTab() override;

    // Sliders move in half seconds.
    static constexpr int kStepsPerSecond = 2;

    QCheckBox* clip_enabled_cb = nullptr;
    QLineEdit* clip_source_edit = nullptr;
    QPushButton* browse_button = nullptr;
    QLabel* clip_info_label = nullptr;
    QLabel* clip_start_label = nullptr;
    QLabel* clip_end_label = nullptr;
    QSlider* clip_start_scale = nullptr;
    QSlider* clip_end_scale = nullptr;
    QPushButton* preview_button = nullptr;

    // Duration of the chosen video in seconds; 0 when none is known.
    double clip_duration = 0.0;

    // Lets the user choose the preview video and starts detecting its duration.
    void browse_clip_source();
    void _update_clip_labels();
    // User movements of the sliders, in seconds.
    void _on_clip_start_changed(double position);
    void _on_clip_end_changed(double position);
    void preview_clip_in_ffplay();

    // Waits until no duration probe is running (its result may still be on its
    // way to the window thread). False when `timeout_ms` passed first.
    bool wait_for_duration_probes(int timeout_ms);

private:
    void build(QWidget* page);
    void start_duration_probe(const QString& path);
    void apply_duration(quint64 ticket, std::optional<double> seconds);
    static void place_slider(QSlider* slider, double seconds);
    static void set_slider_range(QSlider* slider, int whole_seconds);

    AppContext& ctx_;
    Dialogs& dialogs_;
    // Only the newest choice's probe result is applied.
    quint64 probe_ticket_ = 0;
    std::vector<QThread*> probes_;
};

}  // namespace korva
