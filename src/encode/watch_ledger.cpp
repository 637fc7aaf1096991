/*
 * Remembers, by source path, the stamp a file had when it was taken, how its turn ended and how
 * often it failed in a row, and decides from that whether the file is due again. Two hashes carry
 * the state, source to entry and output back to source; load refills both and record changes both
 * in memory. Nothing reaches the disk until save is called, and load drops whatever was recorded
 * before it. SettleTracker shares none of this: its waits live in memory and begin again after a
 * restart.
 */
#include "encode/watch_ledger.h"

#include "core/paths.h"
#include "media/save_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korva {

namespace {

const QLatin1String kFormat("korva-watch-ledger");

QString number(qint64 n)
{
    return QString::number(n);
}

// Accepts strings only: a missing key or a plain JSON number reads as an empty string and gives
// nothing. Text keeps all 64 bits, while a double is exact only up to 2^53, about 9.0e15, and a
// time of 1,700,000,000 seconds is 1.7e18 in nanoseconds.
std::optional<qint64> number_of(const QJsonValue& v)
{
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// On failure `why` is written unconditionally, so it must not be null. After false the ledger may
// hold the entries read before the bad one.
bool WatchLedger::load(const QString& path, QString* why)
{
    entries_.clear();
    outputs_.clear();
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; the second test sends it to the
    // refusal below instead of passing it off as an empty ledger.
    if (!info.exists() && !info.isSymLink())
        return true;
    const auto fail = [why](const QString& text) {
        *why = text;
        return false;
    };
    if (info.isSymLink() || !info.isFile())
        return fail(QStringLiteral("it is a link or not a file"));
    if (info.size() > MAX_BYTES)
        return fail(QStringLiteral("it is larger than %1 MB").arg(MAX_BYTES >> 20));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject())
        return fail(QStringLiteral("it is not valid JSON"));
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != kFormat)
        return fail(QStringLiteral("it is not a watch ledger"));
    if (root.value(QLatin1String("version")).toInt() != VERSION)
        return fail(QStringLiteral("its version is not %1").arg(VERSION));
    for (const QJsonValue& value : root.value(QLatin1String("files")).toArray()) {
        const QJsonObject o = value.toObject();
        const QString source = o.value(QLatin1String("source")).toString();
        const auto device = number_of(o.value(QLatin1String("device")));
        const auto inode = number_of(o.value(QLatin1String("inode")));
        const auto size = number_of(o.value(QLatin1String("size")));
        const auto modified = number_of(o.value(QLatin1String("modified_ns")));
        const auto changed = number_of(o.value(QLatin1String("changed_ns")));
        const std::optional<Outcome> outcome = outcome_from_stored(o.value(QLatin1String("outcome")).toString());
        if (source.isEmpty() || !device || !inode || !size || !modified || !changed || !outcome)
            return fail(QStringLiteral("an entry is incomplete"));
        Entry entry;
        // Undoes the signed cast in save: an index of 2^64 - 1 is stored as "-1" and comes back
        // unchanged.
        entry.stamp.id = {static_cast<quint64>(*device), static_cast<quint64>(*inode)};
        entry.stamp.size = *size;
        entry.stamp.modified_ns = *modified;
        entry.stamp.changed_ns = *changed;
        entry.outcome = *outcome;
        entry.output = o.value(QLatin1String("output")).toString();
        entry.failures = o.value(QLatin1String("failures")).toInt();
        entries_.insert(source, entry);
        if (!entry.output.isEmpty())
            outputs_.insert(entry.output, source);
    }
    return true;
}

bool WatchLedger::save(const QString& path, QString* why) const
{
    QJsonArray files;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        const Entry& e = it.value();
        QJsonObject o{{"source", it.key()},
                      {"device", number(static_cast<qint64>(e.stamp.id.device))},
                      {"inode", number(static_cast<qint64>(e.stamp.id.index))},
                      {"size", number(e.stamp.size)},
                      {"modified_ns", number(e.stamp.modified_ns)},
                      {"changed_ns", number(e.stamp.changed_ns)},
                      {"outcome", stored_text(e.outcome)},
                      {"failures", e.failures}};
        if (!e.output.isEmpty())
            o.insert(QLatin1String("output"), e.output);
        files.append(o);
    }
    const QJsonObject root{{"format", kFormat}, {"version", VERSION}, {"files", files}};
    QDir().mkpath(QFileInfo(path).absolutePath());
    return save_file(path, QJsonDocument(root).toJson(QJsonDocument::Indented), why);
}

bool WatchLedger::wanted(const QString& path, const FileStamp& now, int max_retries) const
{
    const auto it = entries_.constFind(path);
    if (it == entries_.constEnd())
        return true;
    const Entry& e = it.value();
    // Another file by now, or this one changed since: taken again.
    if (e.stamp.id != now.id || e.stamp.size != now.size || e.stamp.modified_ns != now.modified_ns ||
        e.stamp.changed_ns != now.changed_ns)
        return true;
    // For an unchanged file only Failed leads to another try. With max_retries 2, failure counts 1
    // and 2 are taken again and 3 is not, so three attempts in all; with 0 there is no second one.
    return e.outcome == Outcome::Failed && e.failures <= max_retries;
}

bool WatchLedger::is_output(const QString& path) const
{
    return outputs_.contains(path);
}

void WatchLedger::record(const QString& path, const FileStamp& taken, Outcome outcome, const QString& output)
{
    Entry& e = entries_[path];
    // Must be compared before the stamp is overwritten below. The count grows only while the same
    // unchanged file keeps failing: after two failures a third gives 3, but a failure with a new
    // stamp gives 1, and any other outcome gives 0.
    const bool same_file = e.stamp == taken;
    e.failures = outcome == Outcome::Failed ? (same_file ? e.failures : 0) + 1 : 0;
    e.stamp = taken;
    e.outcome = outcome;
    // The old output leaves the reverse index while its name is still in the entry; otherwise
    // is_output would go on answering true for it.
    if (!e.output.isEmpty())
        outputs_.remove(e.output);
    e.output = output;
    if (!output.isEmpty())
        outputs_.insert(output, path);
}

std::optional<WatchLedger::Entry> WatchLedger::entry(const QString& path) const
{
    const auto it = entries_.constFind(path);
    return it == entries_.constEnd() ? std::nullopt : std::optional<Entry>(it.value());
}

QString default_ledger_path(const QString& os, const QString& source)
{
    // The path is made absolute and cleaned first, so "/v/in/" and "/v/./in" share one ledger.
    // Links are not resolved, so a folder reached through a link gets its own.
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(QFileInfo(source).absoluteFilePath()).toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    return QDir(get_config_dir(os)).filePath(QStringLiteral("watch/%1.json").arg(QString::fromLatin1(key)));
}

bool SettleTracker::settled(const QString& path, const FileStamp& stamp, qint64 now_ms, qint64 settle_ms)
{
    auto it = seen_.find(path);
    // A first sight, or a change, starts the wait again: a file is seen the
    // same at least twice before it is taken.
    if (it == seen_.end() || !(it->stamp == stamp)) {
        seen_.insert(path, {stamp, now_ms});
        return false;
    }
    // since_ms stays at the first sight of this stamp. With settle_ms 5000, a file first seen at 0
    // gives false at 3000 and true at 5000; a change seen at 4000 moves the earliest true to 9000.
    return now_ms - it->since_ms >= settle_ms;
}

}  // namespace korva
