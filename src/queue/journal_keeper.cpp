/*
 * Persists one queue to a JSON file and brings it back. A change of the queue or of a setting
 * calls changed(), which only raises dirty_ and wakes the writer thread; loop() then waits a
 * moment, takes a snapshot and saves it whole. dirty_ and stopping_ are shared between the threads
 * and are touched under mutex_. Changes are recorded only once start() has run, and the destructor
 * undoes that by detaching the listeners before it joins the writer.
 */
#include "queue/journal_keeper.h"

#include "core/app_context.h"
#include "core/paths.h"
#include "media/rename_no_replace.h"
#include "media/save_file.h"
#include "queue/queue_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace korva {

QString default_journal_path(const QString& os)
{
    return QDir(get_config_dir(os)).filePath(QStringLiteral("queue_journal.json"));
}

JournalKeeper::JournalKeeper(AppContext& ctx, QueueManager& queue, QString path)
    : ctx_(ctx), queue_(queue), path_(std::move(path))
{
}

JournalKeeper::~JournalKeeper()
{
    if (writer_.joinable()) {
        // Detaching comes first so that no later change calls into a keeper that is going away.
        // set_on_change waits for a notification already under way, because the queue holds the
        // same listener mutex while it calls out.
        queue_.set_on_change({});
        for (const auto& [setting, handle] : observers_)
            setting->remove_observer(handle);
        {
            // Set under the mutex, so the writer cannot test its condition, miss the flag and then
            // sleep through the wake-up.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        writer_.join();  // it writes what is still pending first
    }
}

bool JournalKeeper::acquire(QString* why)
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("could not create folder %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    lock_ = std::make_unique<QLockFile>(path_ + QStringLiteral(".lock"));
    // Held as long as the program runs: never taken for stale by its age, only
    // when the program that holds it is gone.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return true;
    qint64 pid = 0;
    QString host, app;
    // Only LockFailedError means that someone else holds the lock; other errors, such as missing
    // permission, get the general message.
    if (lock_->error() == QLockFile::LockFailedError && lock_->getLockInfo(&pid, &host, &app))
        *why = QStringLiteral("another KORVA program (process %1) keeps it").arg(pid);
    else
        *why = QStringLiteral("its lock %1 cannot be taken").arg(QDir::toNativeSeparators(lock_->fileName()));
    lock_.reset();
    return false;
}

JournalKeeper::Found JournalKeeper::read() const
{
    Found found;
    const QFileInfo info(path_);
    // exists() follows links and is false for a dangling one, so the link test keeps such an entry
    // from passing as no journal.
    if (!info.exists() && !info.isSymLink())
        return found;
    // Broken is assumed until parsing succeeds, so each early return below has only to give its
    // reason.
    found.kind = Found::Broken;
    if (info.isSymLink() || !info.isFile()) {
        found.why = QStringLiteral("it is a link or not a file");
        return found;
    }
    if (info.size() > QueueJournal::MAX_BYTES) {
        found.why = QStringLiteral("it is larger than %1 MB").arg(QueueJournal::MAX_BYTES >> 20);
        return found;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        found.why = file.errorString();
        return found;
    }
    // Asks for one byte above the limit, so a file that grew after the size check is still refused
    // by parse_journal.
    found.journal = parse_journal(file.read(QueueJournal::MAX_BYTES + 1), &found.why);
    if (found.journal)
        found.kind = Found::Journal;
    return found;
}

QString JournalKeeper::set_aside(bool broken) const
{
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base =
        info.completeBaseName() + QLatin1Char('-') + stamp + (broken ? QStringLiteral(".broken") : QString());
    // A taken name gets a number: the second try for a broken journal ends in ".broken-2.json".
    // After 99 tries it gives up with an empty name.
    for (int n = 1; n < 100; ++n) {
        const QString name = base + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json");
        const QString target = info.dir().filePath(name);
        // The entry itself moves, a link included, and never onto anything there.
        QString why;
        if (rename_no_replace(path_, target, &why))
            return target;
        // If nothing stands at the target, the rename failed for another reason and a new number
        // would not help.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
            ctx_.debug(QStringLiteral("❌ Could not set the queue journal aside: %1").arg(why));
            return {};
        }
    }
    return {};
}

void JournalKeeper::restore(const QueueJournal& journal)
{
    apply_snapshot(journal.settings, ctx_.settings);
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(journal.items.size()));
    for (const QueueItem& item : journal.items)
        paths << item.src_path;
    // add_files calls the function once per path, in order, so this index keeps each new item in
    // step with its saved one.
    size_t next = 0;
    QStringList interrupted;
    const std::vector<QueueItemPtr> added = queue_.add_files(paths, {}, [&](QueueItem& it) {
        const QueueItem& saved = journal.items[next++];
        // The copy overwrites every field, so the fresh id is kept and put back; a saved id could
        // belong to another item of this process.
        const qint64 id = it.id;
        it = saved;
        it.id = id;
        it.snapshots_pending = false;
        if (it.status == Outcome::Running) {
            // Its encode died with the program: it starts again from the beginning.
            it.status = Outcome::Pending;
            // A saved count of 1 becomes 0, and a count of 0 stays there instead of going
            // negative.
            it.attempts = std::max(0, it.attempts - 1);
            interrupted << it.src_path;
        }
    });
    std::vector<qint64> ids;
    ids.reserve(added.size());
    for (const QueueItemPtr& item : added)
        ids.push_back(item->id);
    ctx_.view().queue_rows_added(ids);
    ctx_.log(QStringLiteral("🗂️ Restored the previous queue: %1 items, %2 not yet done.")
                 .arg(journal.items.size())
                 .arg(journal.unfinished()));
    for (const QString& path : interrupted)
        ctx_.log(QStringLiteral("⚠️ Interrupted: %1 was being encoded when the program ended; it will be "
                                "encoded again from the start.")
                     .arg(QDir::toNativeSeparators(path)));
}

QueueJournal JournalKeeper::snapshot() const
{
    QueueJournal journal;
    // Copies the items under the queue's lock, so they belong to one moment; the slow JSON and
    // disk work happens after it is released.
    journal.items = queue_.locked([](const std::vector<QueueItemPtr>& items) {
        std::vector<QueueItem> copy;
        copy.reserve(items.size());
        for (const QueueItemPtr& item : items)
            copy.push_back(*item);
        return copy;
    });
    journal.settings = settings_snapshot(ctx_.settings);
    journal.run_active = ctx_.monitor.snapshot().phase == RunPhase::Running;
    return journal;
}

bool JournalKeeper::write_now(QString* why)
{
    QString error;
    if (save_file(path_, journal_bytes(snapshot()), &error))
        return true;
    ctx_.debug(QStringLiteral("❌ Could not write the queue journal %1: %2").arg(path_, error));
    if (why)
        *why = error;
    return false;
}

void JournalKeeper::changed()
{
    {
        std::lock_guard lock(mutex_);
        // A write is already due and will take its snapshot later, so this change is in it without
        // another wake-up.
        if (dirty_)
            return;
        dirty_ = true;
    }
    wake_.notify_one();
}

void JournalKeeper::start()
{
    if (writer_.joinable())
        return;
    queue_.set_on_change([this] { changed(); });
    for (Setting* setting : ctx_.settings.all())
        observers_.emplace_back(setting, setting->add_observer([this] { changed(); }));
    writer_ = std::thread([this] { loop(); });
    changed();  // the journal says from the start what this program holds
}

void JournalKeeper::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || stopping_; });
        // Stopping ends the loop only when nothing is pending; with both flags set, one last write
        // is made first.
        if (!dirty_)
            return;
        // The changes right behind this one go into the same write.
        wake_.wait_for(lock, std::chrono::milliseconds(coalesce_ms), [this] { return stopping_; });
        // Cleared before the snapshot is taken: a change that arrives during the write raises it
        // again and gets a write of its own. Clearing it afterwards would lose that change.
        dirty_ = false;
        // Released while writing, so that changed() does not hold up the queue's callers for the
        // length of a disk write.
        lock.unlock();
        write_now();
        lock.lock();
    }
}

}  // namespace korva
