#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korva::cli {

// One line of a plan file: one file to encode, with everything a machine needs
// to encode it exactly as a local run would.
struct PlanItem {
    QString plan_id;  // the plan's identifier, the same on every line
    int index = 0;
    QString source;
    QString dest;           // the output folder chosen for it (empty: beside the source)
    QString output;         // the path its output will have
    QString style;          // "queue" or "folder": which local run it is part of
    QString planned;        // "encode", "skip" or "existing output", as seen when planned
    QJsonObject settings;   // every setting by name
    QStringList subtitles;  // the subtitle files it will use

    QJsonObject to_json() const;
    static std::optional<PlanItem> from_json(const QJsonObject& object);
};

struct Plan {
    QString id;  // empty only for a plan without items
    std::vector<PlanItem> items;
};

// A plan line far longer than any real one is refused, not read into memory.
inline constexpr qint64 PLAN_LINE_MAX = qint64(1) << 20;

// A new plan's identifier: 128 bits from the system's random generator, in hex.
QString new_plan_id();

// Reads every line of a plan: nothing, with `error` naming the file, when it is
// not a regular file, a line does not read, a line is too long, or the lines
// do not all carry the same plan identifier (a plan written by an older version
// carries none).
std::optional<Plan> read_plan(const QString& path, QString* error);

// The one item `index` of the plan, the other lines only counted (into
// `count`), as a task that runs one item needs it; nothing, with `error`, as
// read_plan, or when the plan has no such item.
std::optional<PlanItem> read_plan_item(const QString& path, int index, int* count, QString* error);

// Writes the plan whole or not at all (see save_file).
bool write_plan(const QString& path, const Plan& plan, QString* error);

// Where the results of a plan go: "plan.jsonl" → "plan.results/".
QString results_folder(const QString& plan_path);
QString result_path(const QString& plan_path, int index);

}  // namespace korva::cli
