#pragma once

#include <QObject>
#include <QSet>

#include <memory>

class QTreeView;

namespace korva {

class AppContext;
class Dialogs;
class MainWindow;
class QueueManager;
class QueueTableModel;
class RunStarter;
class SnapshotProber;

// The Queue tab's buttons, the double click for details and dropping files
// and folders onto the list.
class QueueTab : public QObject {
    Q_OBJECT
public:
    QueueTab(AppContext& ctx, QueueManager& queue, MainWindow* window, QueueTableModel* model, Dialogs* dialogs,
             RunStarter* starter);
    ~QueueTab() override;

    void queue_add_files();
    void queue_add_folder();
    void queue_remove_selected();
    void queue_move_up();
    void queue_move_down();
    void queue_retry_failed();
    void queue_clear();
    void queue_set_dest_selected();
    // A new destination folder was chosen: offers it to the pending items that
    // hold another (their destination was copied when they were added).
    void offer_destination(const QString& folder);
    void queue_sync_plan_selected();
    void on_queue_select();
    void show_queue_details_popup(const QString& id);

    // Adds dropped paths: video files as "Add Files…", folders as "Add Folder…".
    void add_dropped(const QStringList& paths);

    QSet<qint64> selected_ids() const;
    SnapshotProber& prober() { return *prober_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives the items of `ids` the destination `folder`, on their rows too.
    void send_to(const QSet<qint64>& ids, const QString& folder);
    void _tv_refresh_all();
    // Selects the rows of `ids` again, so the moved items can be moved on.
    void select_ids(const QSet<qint64>& ids);
    void update_rows(const QSet<qint64>& ids);

    AppContext& ctx_;
    QueueManager& queue_;
    MainWindow* window_;
    QueueTableModel* model_;
    Dialogs* dialogs_;
    RunStarter* starter_;
    std::unique_ptr<SnapshotProber> prober_;
};

}  // namespace korva
