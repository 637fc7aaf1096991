/*
 * Decides whether a stored result still counts for an item of a plan. read_result loads the file
 * and sorts what it finds into a status; result_problem then compares the object with the plan,
 * the item and the output on disk, and returns the first mismatch as text. result_ties writes
 * three of the fields that result_problem checks, so their key names must stay the same in both.
 */
#include "cli/plan_results.h"

#include "media/file_identity.h"
#include "media/regular_file.h"

#include <QJsonDocument>

namespace korva::cli {

bool finished_well(Outcome outcome)
{
    return outcome == Outcome::Done || outcome == Outcome::Skipped || outcome == Outcome::ExistingOutput;
}

std::optional<Outcome> result_outcome(const QJsonObject& result)
{
    const auto outcome = outcome_from_stored(result.value(QLatin1String("outcome")).toString());
    // A run-item ends each item it writes a result for; a result still pending or running is none.
    if (!outcome || *outcome == Outcome::Pending || *outcome == Outcome::Running)
        return std::nullopt;
    return outcome;
}

ResultFile read_result(const QString& path)
{
    ResultFile file;
    QByteArray bytes;
    switch (read_regular_file(path, RESULT_MAX, &bytes, &file.error)) {
    case RegularOpen::Missing: file.status = ResultFile::Missing; return file;
    case RegularOpen::Refused: file.status = ResultFile::Refused; return file;
    case RegularOpen::Opened: break;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Empty or malformed JSON gives a document that is no object, so it ends here too. An outcome
    // with an unknown word still passes as Found; result_outcome turns it down later.
    if (!document.isObject() || !document.object().value(QLatin1String("outcome")).isString()) {
        file.status = ResultFile::Unusable;
        file.error = QStringLiteral("it does not read as a result");
        return file;
    }
    file.status = ResultFile::Found;
    file.result = document.object();
    return file;
}

QString result_problem(const QJsonObject& result, const QString& plan_id, const PlanItem& item, const QString& output)
{
    if (result.value(QLatin1String("plan_id")).toString() != plan_id)
        return QStringLiteral("its result belongs to another plan");
    const QJsonValue index = result.value(QLatin1String("index"));
    if (!index.isDouble())
        return QStringLiteral("its result names no item");
    // A number that is not whole, such as 2.5, reads as -1 and so does not match an index of 0 or
    // more.
    if (index.toInteger(-1) != item.index)
        return QStringLiteral("its result is that of item %1").arg(index.toInteger(-1));
    const QString source = result.value(QLatin1String("plan_source")).toString();
    if (source != item.source)
        return QStringLiteral("its result is that of another file: %1").arg(source);
    const auto outcome = result_outcome(result);
    if (!outcome)
        return QStringLiteral("its result has an unknown outcome: %1")
            .arg(result.value(QLatin1String("outcome")).toString());
    // Other outcomes claim no output, so the ties above are enough. The empty text means that the
    // result counts, not that the item succeeded: a failed one gets it too.
    if (*outcome != Outcome::Done && *outcome != Outcome::ExistingOutput)
        return {};
    // An output said to be there must be there, as large as it was.
    const QJsonValue size = result.value(QLatin1String("output_size"));
    if (!size.isDouble())
        return QStringLiteral("its result records no output size");
    const auto stamp = entry_stamp(output);
    if (!stamp)
        return QStringLiteral("its output is missing: %1").arg(output);
    if (*outcome == Outcome::Done && !irregular_kind(output).isEmpty())
        return QStringLiteral("its output is %1, not a regular file: %2").arg(irregular_kind(output), output);
    // Only the size is compared, to the byte; an output with other contents of the same length
    // passes.
    if (stamp->size != size.toInteger(-1))
        return QStringLiteral("its output has %1 bytes, not %2 as its result says: %3")
            .arg(stamp->size)
            .arg(size.toInteger(-1))
            .arg(output);
    return {};
}

QJsonObject result_ties(const QString& plan_id, const PlanItem& item, const QString& output)
{
    QJsonObject ties{
        {QStringLiteral("plan_id"), plan_id},
        {QStringLiteral("plan_source"), item.source},
    };
    // Without an output the field is left out, and result_problem then refuses a Done result for
    // recording no size. The output must therefore be in place before this is called.
    if (const auto stamp = entry_stamp(output))
        ties.insert(QStringLiteral("output_size"), stamp->size);
    return ties;
}

}  // namespace korva::cli
