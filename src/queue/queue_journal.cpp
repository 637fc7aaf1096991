/*
 * Turns a queue into versioned JSON and back. Writing replaces each item's plan with an index into
 * one shared list, and reading puts the plan back into every item that names it, so the indexes
 * exist only in the file. Reading is all or nothing: the first field that does not fit ends it
 * with a reason and no journal. Optional fields are left out when absent, and the reader leaves a
 * missing one at its default.
 */
#include "queue/queue_journal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace korva {

namespace {

// parse_journal refuses a file whose "format" differs from this, so changing it makes existing
// journals unreadable.
const QLatin1String kFormat("korva-queue-journal");

// Items added together share one plan snapshot; the journal keeps each once.
QJsonArray plans_and_indexes(const std::vector<QueueItem>& items, std::vector<int>* index_of_item)
{
    // Items with plans A, A, none, B, A give the list [A, B] and the indexes 0, 0, -1, 1, 0. The
    // index list gets one entry per item, also for those without a plan, because journal_bytes
    // reads it by item position.
    QJsonArray plans;
    QHash<QByteArray, int> seen;
    index_of_item->reserve(items.size());
    // Points into `items`, which must stay unchanged during the loop. An item without a plan does
    // not reset it, so the next one is still compared with the last plan seen.
    const QVariantMap* previous = nullptr;
    int previous_index = -1;
    for (const QueueItem& item : items) {
        if (item.plan_info.isEmpty()) {
            index_of_item->push_back(-1);
            continue;
        }
        // Neighbours mostly share theirs: the cheap comparison first.
        if (previous && *previous == item.plan_info) {
            index_of_item->push_back(previous_index);
            continue;
        }
        previous = &item.plan_info;
        const QJsonObject plan = QJsonObject::fromVariantMap(item.plan_info);
        // The compact text serves as the key: a QJsonObject keeps its names sorted, so equal plans
        // give equal bytes wherever they stand in the queue.
        const QByteArray key = QJsonDocument(plan).toJson(QJsonDocument::Compact);
        auto it = seen.constFind(key);
        if (it == seen.constEnd()) {
            it = seen.insert(key, static_cast<int>(plans.size()));
            plans.append(plan);
        }
        previous_index = *it;
        index_of_item->push_back(*it);
    }
    return plans;
}

void put_text(QJsonObject& object, const char* name, const std::optional<QString>& text)
{
    // An absent value writes no name at all, which keeps it distinct from a text that is present
    // but empty.
    if (text)
        object.insert(QLatin1String(name), *text);
}

// Field readers that say what is wrong with the item they read.
struct ItemReader {
    // Held by reference, so a reader must not outlive the object it reads; parse_journal makes a
    // new one for each item.
    const QJsonObject& object;
    int index;
    QString* why;

    // Returns false in every case, so a check can report and leave in one statement. The number
    // shown counts from 1: index 0 is "item 1".
    bool fail(const QString& text) const
    {
        *why = QStringLiteral("item %1: %2").arg(index + 1).arg(text);
        return false;
    }
    bool text(const char* name, QString* out, bool required) const
    {
        const QJsonValue v = object.value(QLatin1String(name));
        // Only a missing name passes, and it leaves *out as it was. A JSON null is not undefined,
        // so it is refused as not being a text.
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString())
            return fail(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
        *out = v.toString();
        return true;
    }
    bool optional_text(const char* name, std::optional<QString>* out) const
    {
        if (object.value(QLatin1String(name)).isUndefined())
            return true;
        QString value;
        // The name is known to be there, so it is read as required; *out is set only after the
        // read succeeds.
        if (!text(name, &value, true))
            return false;
        *out = value;
        return true;
    }
};

std::optional<QueueJournal> refused(const ItemReader& read, const QString& text)
{
    // The false from fail() is dropped here because parse_journal must return an empty optional
    // instead.
    read.fail(text);
    return std::nullopt;
}

}  // namespace

int QueueJournal::unfinished() const
{
    int n = 0;
    // Failed items count as well: one each of done, skipped, failed and pending gives 2.
    for (const QueueItem& item : items)
        n += item.status == Outcome::Done || item.status == Outcome::Skipped ? 0 : 1;
    return n;
}

QByteArray journal_bytes(const QueueJournal& journal)
{
    std::vector<int> plan_of;
    const QJsonArray plans = plans_and_indexes(journal.items, &plan_of);
    QJsonArray items;
    for (size_t i = 0; i < journal.items.size(); ++i) {
        const QueueItem& item = journal.items[i];
        QJsonObject o{{"source", item.src_path},
                      {"dest_folder", item.dest_folder},
                      {"status", stored_text(item.status)},
                      {"attempts", item.attempts}};
        put_text(o, "last_error", item.last_error);
        put_text(o, "failure_cause", item.failure_cause);
        put_text(o, "output", item.output_path);
        // Three states are kept: no name when the output was not checked, otherwise true or false.
        if (item.verified)
            o.insert(QLatin1String("verified"), *item.verified);
        if (!item.src_info.isEmpty())
            o.insert(QLatin1String("source_info"), QJsonObject::fromVariantMap(item.src_info));
        // -1 marks an item without a plan; it is not written, since the reader refuses negative
        // indexes.
        if (plan_of[i] >= 0)
            o.insert(QLatin1String("plan"), plan_of[i]);
        items.append(o);
    }
    const QJsonObject root{{"format", kFormat},
                           {"version", QueueJournal::VERSION},
                           {"run_active", journal.run_active},
                           {"settings", journal.settings},
                           {"plans", plans},
                           {"items", items}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QueueJournal> parse_journal(const QByteArray& bytes, QString* why)
{
    const auto fail = [why](const QString& text) {
        *why = text;
        return std::nullopt;
    };
    // MAX_BYTES is 256 shifted left by 20, so shifting it back gives the 256 shown in the message.
    // Exactly that many bytes still pass.
    if (bytes.size() > QueueJournal::MAX_BYTES)
        return fail(QStringLiteral("it is larger than %1 MB").arg(QueueJournal::MAX_BYTES >> 20));
    // Checked before parsing so that a file of no bytes or only white space gets a plainer reason
    // than a JSON error.
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("it is empty"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("it is not a JSON object"));
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != kFormat)
        return fail(QStringLiteral("it is not a queue journal"));
    const QJsonValue version = root.value(QLatin1String("version"));
    // JSON has only one number type, so a whole number is one that equals its int form: 1.0
    // passes, while 1.5, 0 and a text do not.
    if (!version.isDouble() || version.toDouble() != static_cast<double>(version.toInt()) || version.toInt() < 1)
        return fail(QStringLiteral("its version is not a whole number"));
    // Refused rather than read in part, because a newer layout may hold fields that this code
    // would drop at the next write.
    if (version.toInt() > QueueJournal::VERSION)
        return fail(QStringLiteral("it was written by a newer version (journal version %1; this one reads %2)")
                        .arg(version.toInt())
                        .arg(QueueJournal::VERSION));
    const QJsonValue run_active = root.value(QLatin1String("run_active"));
    const QJsonValue settings = root.value(QLatin1String("settings"));
    const QJsonValue plans = root.value(QLatin1String("plans"));
    const QJsonValue items = root.value(QLatin1String("items"));
    if (!run_active.isBool())
        return fail(QStringLiteral("\"run_active\" is not true or false"));
    if (!settings.isObject())
        return fail(QStringLiteral("\"settings\" is not an object"));
    if (!plans.isArray())
        return fail(QStringLiteral("\"plans\" is not a list"));
    if (!items.isArray())
        return fail(QStringLiteral("\"items\" is not a list"));

    QueueJournal journal;
    journal.run_active = run_active.toBool();
    journal.settings = settings.toObject();
    const QJsonArray plan_list = plans.toArray();
    // Every plan is checked up front, even one that no item names, so an index that is in range is
    // known to lead to an object.
    for (const QJsonValue& plan : plan_list)
        if (!plan.isObject())
            return fail(QStringLiteral("a plan is not an object"));
    const QJsonArray item_list = items.toArray();
    journal.items.reserve(static_cast<size_t>(item_list.size()));
    for (int i = 0; i < item_list.size(); ++i) {
        if (!item_list[i].isObject())
            return fail(QStringLiteral("item %1 is not an object").arg(i + 1));
        const QJsonObject o = item_list[i].toObject();
        const ItemReader read{o, i, why};
        QueueItem item;
        QString status;
        // The chain stops at the first field that fails, so `why` holds the reason for that one.
        if (!read.text("source", &item.src_path, true) || !read.text("dest_folder", &item.dest_folder, false) ||
            !read.text("status", &status, true) || !read.optional_text("last_error", &item.last_error) ||
            !read.optional_text("failure_cause", &item.failure_cause) ||
            !read.optional_text("output", &item.output_path))
            return std::nullopt;
        if (item.src_path.isEmpty())
            return refused(read, QStringLiteral("\"source\" is empty"));
        const std::optional<Outcome> outcome = outcome_from_stored(status);
        // Outcome has values that are no item status, such as NotVerified, which item_outcome
        // derives. Those are refused even when their stored text is known.
        if (!outcome || (*outcome != Outcome::Pending && *outcome != Outcome::Running && *outcome != Outcome::Done &&
                         *outcome != Outcome::Skipped && *outcome != Outcome::Failed))
            return refused(read, QStringLiteral("\"%1\" is no item status").arg(status));
        item.status = *outcome;
        const QJsonValue attempts = o.value(QLatin1String("attempts"));
        // 0 and 3 pass; -1, 2.5 and numbers beyond the range of int are refused.
        if (!attempts.isDouble() || attempts.toDouble() != static_cast<double>(attempts.toInt()) ||
            attempts.toInt() < 0)
            return refused(read, QStringLiteral("\"attempts\" is not a whole number"));
        item.attempts = attempts.toInt();
        const QJsonValue verified = o.value(QLatin1String("verified"));
        if (!verified.isUndefined()) {
            if (!verified.isBool())
                return refused(read, QStringLiteral("\"verified\" is not true or false"));
            item.verified = verified.toBool();
        }
        const QJsonValue info = o.value(QLatin1String("source_info"));
        if (!info.isUndefined()) {
            if (!info.isObject())
                return refused(read, QStringLiteral("\"source_info\" is not an object"));
            item.src_info = info.toObject().toVariantMap();
        }
        const QJsonValue plan = o.value(QLatin1String("plan"));
        if (!plan.isUndefined()) {
            // With two plans, 0 and 1 are accepted and 2 is refused. Anything that is not a number
            // becomes -1 and is refused too.
            const int index = plan.toInt(-1);
            if (!plan.isDouble() || index < 0 || index >= plan_list.size())
                return refused(read, QStringLiteral("\"plan\" names no plan"));
            // Items that name the same plan get equal maps again, which the next write folds back
            // into one entry.
            item.plan_info = plan_list[index].toObject().toVariantMap();
        }
        journal.items.push_back(std::move(item));
    }
    return journal;
}

}  // namespace korva
