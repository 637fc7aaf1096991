#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korva {
struct JobSettings;
}

namespace korva::cli {

// One line of a plan file: one file to encode, with everything a machine needs
// to encode it exactly as a local run would.
struct PlanItem {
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

// Reads every line of a plan; nothing, with `error`, when a line does not read.
std::optional<std::vector<PlanItem>> read_plan(const QString& path, QString* error);

// Where the results of a plan go: "plan.jsonl" → "plan.results/".
QString results_folder(const QString& plan_path);
QString result_path(const QString& plan_path, int index);

// The settings by name, and back; a name that is not a setting is passed over.
QJsonObject settings_snapshot(const JobSettings& settings);
void apply_snapshot(const QJsonObject& snapshot, JobSettings& settings);

// `korva-encoder-cli plan --out PLAN.jsonl [OPTION]... [FILE]...`
int plan_command(const QStringList& arguments, const std::vector<bool>& unreadable);

}  // namespace korva::cli
