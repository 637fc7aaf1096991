/*
 * Turns the Queue tab's clicks, double clicks and drops into changes of the queue. Most handlers
 * follow one path: collect the ids of the selected rows, change queue_, then bring the rows of
 * model_ in line with it, because the two are updated separately. Ids rather than row numbers are
 * carried through, since moving and removing items shifts the rows. Files and folders, picked or
 * dropped, go to the free functions of the same names together with prober_.
 */
#include "ui/queue_tab.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "core/system_name.h"
#include "queue/details_text.h"
#include "queue/plan_snapshot.h"
#include "queue/queue_filling.h"
#include "queue/queue_rows.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"
#include "ui/details_window.h"
#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace korva {

QueueTab::QueueTab(AppContext& ctx, QueueManager& queue, MainWindow* window, QueueTableModel* model, Dialogs* dialogs,
                   RunStarter* starter)
    : ctx_(ctx), queue_(queue), window_(window), model_(model), dialogs_(dialogs), starter_(starter),
      prober_(std::make_unique<SnapshotProber>(ctx, queue))
{
    MainWindow* w = window;
    connect(w->add_files_button, &QPushButton::clicked, this, &QueueTab::queue_add_files);
    connect(w->add_folder_button, &QPushButton::clicked, this, &QueueTab::queue_add_folder);
    connect(w->remove_button, &QPushButton::clicked, this, &QueueTab::queue_remove_selected);
    connect(w->move_up_button, &QPushButton::clicked, this, &QueueTab::queue_move_up);
    connect(w->move_down_button, &QPushButton::clicked, this, &QueueTab::queue_move_down);
    connect(w->retry_failed_button, &QPushButton::clicked, this, &QueueTab::queue_retry_failed);
    connect(w->clear_queue_button, &QPushButton::clicked, this, &QueueTab::queue_clear);
    connect(w->set_dest_button, &QPushButton::clicked, this, &QueueTab::queue_set_dest_selected);
    connect(w->sync_plan_button, &QPushButton::clicked, this, &QueueTab::queue_sync_plan_selected);
    connect(w->start_queue_button, &QPushButton::clicked, this, [this] { starter_->start_queue_thread(); });
    connect(w->queue_tv, &QTreeView::doubleClicked, this, &QueueTab::on_queue_select);

    w->queue_tv->setAcceptDrops(true);
    w->queue_tv->viewport()->setAcceptDrops(true);
    w->queue_tv->setDropIndicatorShown(false);
    // Drag and drop events of an item view arrive at its viewport, so the filter has to sit there
    // and not on the view itself.
    w->queue_tv->viewport()->installEventFilter(this);
}

// Defined here because the header only declares SnapshotProber, and the unique_ptr needs the full
// type to delete it.
QueueTab::~QueueTab() = default;

QSet<qint64> QueueTab::selected_ids() const
{
    QSet<qint64> ids;
    // A view without a model has no selection model; that counts as nothing selected.
    const QItemSelectionModel* selection = window_->queue_tv->selectionModel();
    if (!selection)
        return ids;
    for (const QModelIndex& index : selection->selectedRows())
        ids.insert(index.data(QueueTableModel::IdRole).toLongLong());
    return ids;
}

void QueueTab::update_rows(const QSet<qint64>& ids)
{
    refresh_rows(queue_, *model_, std::vector<qint64>(ids.cbegin(), ids.cend()));
}

void QueueTab::_tv_refresh_all()
{
    refresh_all_rows(queue_, *model_);
}

void QueueTab::select_ids(const QSet<qint64>& ids)
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(ids.size()));
    // Ids that no longer have a row give a negative number and are left out.
    for (qint64 id : ids)
        if (const int row = model_->row_of(id); row >= 0)
            rows.push_back(row);
    if (rows.empty())
        return;
    // The set has no order, and the loop below finds neighbours only in ascending rows.
    std::sort(rows.begin(), rows.end());
    QTreeView* view = window_->queue_tv;
    // Row numbers from model_ are used unchanged in the view's model, so a proxy between them must
    // keep the row order, as the identity proxy QueueRowColors does.
    QAbstractItemModel* model = view->model();
    const int last_column = model->columnCount() - 1;
    QItemSelection selection;
    // One range per run of neighbouring rows.
    for (size_t i = 0; i < rows.size();) {
        // Rows 2, 3, 4 and 7 become two ranges, 2 to 4 and 7 alone. Selecting ranges keeps the
        // selection small when many neighbouring rows are chosen.
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(model->index(rows[i], 0), model->index(rows[j], last_column));
        i = j + 1;
    }
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to the topmost row without touching the selection just
    // made.
    view->selectionModel()->setCurrentIndex(model->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    view->scrollTo(model->index(rows.front(), 0));
}

void QueueTab::queue_add_files()
{
    const QStringList paths =
        dialogs_->choose_files(QStringLiteral("Select videos"),
                               QStringLiteral("Video files (*.mp4 *.mkv *.webm *.mov *.avi *.flv);;All files (*.*)"));
    // The namespace is spelled out because the bare name would find this member function instead.
    // A cancelled dialog gives an empty list and adds nothing.
    if (!paths.isEmpty())
        korva::queue_add_files(ctx_, *prober_, paths);
}

void QueueTab::queue_add_folder()
{
    const QString folder = dialogs_->choose_folder(QStringLiteral("Select folder containing videos"));
    if (!folder.isEmpty())
        korva::queue_add_folder(ctx_, *prober_, folder);
}

// Keeps the order of the drop by handing over the files collected so far before each folder.
// Dropping a.mkv, b.mkv, a folder and c.mkv makes three calls: both files, the folder, then c.mkv.
void QueueTab::add_dropped(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            if (!files.isEmpty()) {
                korva::queue_add_files(ctx_, *prober_, files);
                files.clear();
            }
            korva::queue_add_folder(ctx_, *prober_, path);
        } else {
            // Whatever is not an existing directory is treated as a file here, with no look at its
            // extension.
            files << path;
        }
    }
    if (!files.isEmpty())
        korva::queue_add_files(ctx_, *prober_, files);
}

void QueueTab::queue_remove_selected()
{
    const QSet<qint64> ids = selected_ids();
    if (ids.isEmpty())
        return;
    // The same ids leave the queue and the model, so the remaining rows need no full refresh.
    queue_.remove_ids(ids);
    model_->remove_ids(ids);
}

void QueueTab::queue_move_up()
{
    const QSet<qint64> ids = selected_ids();
    if (ids.isEmpty())
        return;
    // The ids are read before the move and stay valid after it, while row numbers would not. The
    // refresh has to come before select_ids, which looks up the new rows in the model.
    queue_.move_up(ids);
    _tv_refresh_all();
    select_ids(ids);
}

void QueueTab::queue_move_down()
{
    const QSet<qint64> ids = selected_ids();
    if (ids.isEmpty())
        return;
    queue_.move_down(ids);
    _tv_refresh_all();
    select_ids(ids);
}

void QueueTab::queue_retry_failed()
{
    queue_.retry_failed();
    QSet<qint64> all;
    // The queue is not asked which items changed, so the rows of the whole queue are refreshed.
    for (const QueueItemPtr& item : queue_.items())
        all.insert(item->id);
    update_rows(all);
    ctx_.log(QStringLiteral("🔁 Failed items marked as pending."));
}

void QueueTab::queue_clear()
{
    // An empty queue skips the question but is still cleared, refreshed and logged.
    const int count = queue_.size();
    if (count > 0 && !dialogs_->ask_yes_no(QStringLiteral("Clear Queue"),
                                           QStringLiteral("Remove all %1 item(s) from the queue?").arg(count)))
        return;
    queue_.clear();
    _tv_refresh_all();
    ctx_.log(QStringLiteral("🧼 Queue cleared."));
}

void QueueTab::queue_set_dest_selected()
{
    const QSet<qint64> ids = selected_ids();
    if (ids.isEmpty()) {
        ctx_.log(QStringLiteral("⚠️ Select item(s) first."));
        return;
    }
    const QString folder = dialogs_->choose_folder(QStringLiteral("Choose destination folder for selected"));
    // Cancelling the folder dialog leaves the destinations as they were.
    if (folder.isEmpty())
        return;
    send_to(ids, folder);
}

void QueueTab::send_to(const QSet<qint64>& ids, const QString& folder)
{
    // An id whose item has left the queue in the meantime is skipped.
    for (qint64 id : ids)
        if (QueueItemPtr item = queue_.find(id))
            queue_.update(item, [&folder](QueueItem& it) { it.dest_folder = folder; });
    update_rows(ids);
    ctx_.log(QStringLiteral("📁 Updated destination for %1 item(s).").arg(ids.size()));
}

void QueueTab::offer_destination(const QString& folder)
{
    QSet<qint64> ids;
    for (const QueueItemPtr& item : queue_.items()) {
        // Status and destination are judged on a copy of the item, so both come from the same
        // moment.
        const QueueItem it = queue_.copy_of(item);
        // Items already bound for this folder are not counted, so choosing the same folder again
        // asks nothing. Finished, failed and running items keep their destination.
        if (it.status == Outcome::Pending && it.dest_folder != folder)
            ids.insert(it.id);
    }
    if (ids.isEmpty() ||
        !dialogs_->ask_yes_no(QStringLiteral("Destination Folder"),
                              QStringLiteral("%1 pending item(s) in the queue go to another folder. Send them to %2 "
                                             "too?")
                                  .arg(ids.size())
                                  .arg(folder)))
        return;
    send_to(ids, folder);
}

void QueueTab::queue_sync_plan_selected()
{
    // Taken once before the loop, so the selected items all receive the same settings.
    const QVariantMap plan = _snapshot_plan(ctx_.settings);
    const QSet<qint64> ids = selected_ids();
    int count = 0;
    for (qint64 id : ids) {
        if (QueueItemPtr item = queue_.find(id)) {
            queue_.update(item, [&plan](QueueItem& it) { it.plan_info = plan; });
            ++count;
        }
    }
    update_rows(ids);
    ctx_.log(QStringLiteral("🔄 Plan synced to %1 item(s).").arg(count));
}

void QueueTab::on_queue_select()
{
    const QItemSelectionModel* selection = window_->queue_tv->selectionModel();
    if (!selection)
        return;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return;
    // With several rows selected, the details shown are those of the first one in the selection's
    // list.
    show_queue_details_popup(QString::number(rows.first().data(QueueTableModel::IdRole).toLongLong()));
}

void QueueTab::show_queue_details_popup(const QString& id)
{
    // The id arrives as text; text that is no number turns into 0 and is looked up as such. If no
    // item is found, nothing opens.
    const QueueItemPtr item = queue_.find(id.toLongLong());
    if (!item)
        return;
    // The text, the debug line and the title are made from one copy, so they agree even if the
    // item changes meanwhile.
    const QueueItem copy = queue_.copy_of(item);
    const QString text = _format_details_text(copy, ctx_.settings);
    ctx_.debug(details_debug_line(ctx_.os_name, copy.id, text));
    const QString title = QStringLiteral("Details – %1").arg(QFileInfo(copy.src_path).fileName());
    if (is_windows(ctx_.os_name))
        open_details_window(window_, title, text);
    else
        dialogs_->message(MessageKind::Info, title, text);
}

bool QueueTab::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other objects pass through untouched.
    if (watched != window_->queue_tv->viewport())
        return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves both.
        // Both must be accepted, or the drop would be refused.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            // Returning true keeps the event from the view, whose own handling could refuse the
            // drag. A drag without URLs is left to the view.
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths;
        // Links to web pages and other remote URLs are dropped here, since the adding functions
        // take local paths.
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        drop->acceptProposedAction();
        add_dropped(paths);
        return true;
    }
    return false;
}

}  // namespace korva
