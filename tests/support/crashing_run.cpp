/*
 * Starts the helper that leaves a file or folder behind, takes the first line it prints as the
 * path, and kills it on demand or at destruction.
 */
#include "support/crashing_run.h"

#include "media/made_records.h"
#include "support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace korva::test {

namespace {

ChildOptions crashing_options()
{
    ChildOptions o;
    // Kept apart, standard error cannot be mistaken for the path line, and said() can return it
    // alone.
    o.merge_output = false;
    o.timeout_ms = 60000;
    return o;
}

}  // namespace

QStringList PrivateRecords::records() const
{
    return QDir(made_records_folder()).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
}

CrashingRun::CrashingRun(const QStringList& args)
    : child_(helper(QStringLiteral("korva_crashing_run")), args, crashing_options())
{
    EXPECT_TRUE(child_.start()) << child_.error_string().toStdString();
    if (const auto line = child_.read_line())
        path_ = *line;
    EXPECT_FALSE(path_.isEmpty()) << "the run made nothing";
}

CrashingRun::~CrashingRun()
{
    crash();
}

void CrashingRun::crash()
{
    // The destructor calls this too, so a second call must do nothing.
    if (crashed_)
        return;
    crashed_ = true;
    child_.kill();
    child_.wait();
}

QString CrashingRun::said() const
{
    return QString::fromLocal8Bit(child_.standard_error());
}

}  // namespace korva::test
