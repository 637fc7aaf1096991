/*
 * Stores a plan as JSON lines, one item to a line, and reads it back with checks. Both readers go
 * through read_lines, which hands each line that is not blank to a callback; parse_line then
 * accepts it only when its index equals its place and its plan identifier fits. A callback that
 * answers no must have set the error itself, since read_lines adds none for it. Where a result
 * goes follows from the plan's path and the item's index alone.
 */
#include "cli/plan_file.h"

#include "media/regular_file.h"
#include "media/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <array>
#include <functional>

namespace korva::cli {

QJsonObject PlanItem::to_json() const
{
    return {
        {QStringLiteral("plan_id"), plan_id},   {QStringLiteral("index"), index},
        {QStringLiteral("source"), source},     {QStringLiteral("dest"), dest},
        {QStringLiteral("output"), output},     {QStringLiteral("style"), style},
        {QStringLiteral("planned"), planned},   {QStringLiteral("subtitles"), QJsonArray::fromStringList(subtitles)},
        {QStringLiteral("settings"), settings},
    };
}

std::optional<PlanItem> PlanItem::from_json(const QJsonObject& o)
{
    PlanItem item;
    // Index, source and settings must be present with the right type. Most other fields fall back
    // to empty values, so an absent plan_id passes here and gets its own message in parse_line.
    if (!o.value(QLatin1String("index")).isDouble() || !o.value(QLatin1String("source")).isString() ||
        !o.value(QLatin1String("settings")).isObject())
        return std::nullopt;
    item.plan_id = o.value(QLatin1String("plan_id")).toString();
    item.index = o.value(QLatin1String("index")).toInt();
    item.source = o.value(QLatin1String("source")).toString();
    item.dest = o.value(QLatin1String("dest")).toString();
    item.output = o.value(QLatin1String("output")).toString();
    item.style = o.value(QLatin1String("style")).toString();
    item.planned = o.value(QLatin1String("planned")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("subtitles")).toArray())
        item.subtitles << v.toString();
    item.settings = o.value(QLatin1String("settings")).toObject();
    if (item.style != QLatin1String("queue") && item.style != QLatin1String("folder"))
        return std::nullopt;
    return item;
}

QString new_plan_id()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString id;
    // Each word is padded to eight hex digits, 0x1f becoming 0000001f, so the identifier is always
    // 32 characters long.
    for (quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id;
}

namespace {

// Calls `take` with each line of the plan that is not empty, its number in the
// file and its place among the items; false, with `error`, when the plan cannot
// be read, a line is too long, or `take` says no.
bool read_lines(const QString& path, QString* error,
                const std::function<bool(int line_number, int position, const QByteArray& line)>& take)
{
    QFile file;
    QString why;
    if (open_regular_file(path, file, &why) != RegularOpen::Opened) {
        *error = QStringLiteral("cannot read the plan: %1").arg(why);
        return false;
    }
    int line_number = 0;
    int position = 0;
    // One buffer for every line: room for the longest line allowed and one byte more.
    QByteArray buffer(PLAN_LINE_MAX + 2, Qt::Uninitialized);
    while (!file.atEnd()) {
        // readLine keeps one byte of the buffer for a closing zero, so it returns at most
        // PLAN_LINE_MAX + 1 bytes, line break included. A line of 1,048,576 bytes passes; a longer
        // one yields 1,048,577 and is refused below instead of being taken in pieces.
        const qint64 length = file.readLine(buffer.data(), buffer.size());
        if (length < 0)
            break;
        ++line_number;
        if (length > PLAN_LINE_MAX) {
            *error = QStringLiteral("line %1 of the plan %2 is longer than any plan item (more than %3 bytes)")
                         .arg(line_number)
                         .arg(path)
                         .arg(PLAN_LINE_MAX);
            return false;
        }
        const QByteArray line = QByteArray(buffer.constData(), length).trimmed();
        // Blank lines raise line_number but not position, so messages give the line in the file
        // while item places stay consecutive.
        if (!line.isEmpty() && !take(line_number, position++, line))
            return false;
    }
    // A read error also ends the loop; without this check a plan cut short by one would pass as
    // complete.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read the plan %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The item on `line` of the plan `plan_id` (when empty, the line sets it).
std::optional<PlanItem> parse_line(const QString& path, int line_number, int position, const QByteArray& line,
                                   QString* plan_id, QString* error)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    auto item = PlanItem::from_json(document.object());
    // The index must be the item's place counted from 0: lines with indexes 0, 1, 3 fail at the
    // third, whose position is 2. This catches a line that was repeated, moved or lost from the
    // middle.
    if (!document.isObject() || !item || item->index != position) {
        *error = QStringLiteral("line %1 of the plan %2 is not a plan item").arg(line_number).arg(path);
        return std::nullopt;
    }
    if (item->plan_id.isEmpty()) {
        *error = QStringLiteral("the plan %1 has no plan identifier: it was written by an older version; "
                                "make the plan again")
                     .arg(path);
        return std::nullopt;
    }
    // The first item parsed sets the identifier that later calls sharing this plan_id are compared
    // with.
    if (plan_id->isEmpty())
        *plan_id = item->plan_id;
    if (item->plan_id != *plan_id) {
        *error = QStringLiteral("line %1 of the plan %2 belongs to another plan").arg(line_number).arg(path);
        return std::nullopt;
    }
    return item;
}

}  // namespace

std::optional<Plan> read_plan(const QString& path, QString* error)
{
    Plan plan;
    const bool read = read_lines(path, error, [&](int line_number, int position, const QByteArray& line) {
        auto item = parse_line(path, line_number, position, line, &plan.id, error);
        if (item)
            plan.items.push_back(std::move(*item));
        return item.has_value();
    });
    return read ? std::optional<Plan>(std::move(plan)) : std::nullopt;
}

std::optional<PlanItem> read_plan_item(const QString& path, int index, int* count, QString* error)
{
    std::optional<PlanItem> found;
    QString plan_id;
    *count = 0;
    const bool read = read_lines(path, error, [&](int line_number, int position, const QByteArray& line) {
        ++*count;
        // The other lines are not parsed, so bad JSON in them does not stop this task. Reading
        // still goes on to the end, which makes the count complete.
        if (position != index)
            return true;
        found = parse_line(path, line_number, position, line, &plan_id, error);
        return found.has_value();
    });
    if (!read)
        return std::nullopt;
    // In a plan of three items, index 3 or -1 matches no position and ends here.
    if (!found)
        *error = QStringLiteral("the plan has %1 item(s); there is no item %2").arg(*count).arg(index);
    return found;
}

bool write_plan(const QString& path, const Plan& plan, QString* error)
{
    QByteArray lines;
    for (const PlanItem& item : plan.items) {
        QJsonObject line = item.to_json();
        // The plan's identifier replaces whatever the item carried, so all lines written agree.
        line.insert(QStringLiteral("plan_id"), plan.id);
        // JSON escapes line breaks inside strings, so a compact item never spans two lines.
        lines += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return save_file(path, lines, error);
}

QString results_folder(const QString& plan_path)
{
    const QFileInfo plan(plan_path);
    // Only the last suffix is dropped: "a.b.jsonl" gives "a.b.results".
    return plan.absoluteDir().filePath(plan.completeBaseName() + QStringLiteral(".results"));
}

QString result_path(const QString& plan_path, int index)
{
    return QDir(results_folder(plan_path)).filePath(QStringLiteral("%1.json").arg(index));
}

}  // namespace korva::cli
