/*
 * Turns member descriptions into JSON in a temporary file and hands that file to a Python script,
 * which builds the archive.
 */
#include "support/zip_builder.h"

#include "media/child_process.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace korva::test {

QString support_script(const QString& name)
{
    return QDir(QStringLiteral(KORVA_TEST_SUPPORT_DIR)).filePath(name);
}

bool make_zip(const QString& path, const QJsonArray& members)
{
    QTemporaryFile list;
    if (!list.open() || list.write(QJsonDocument(members).toJson()) < 0)
        return false;
    // The child reads the list by file name, so buffered bytes must be written out before it
    // starts.
    list.flush();
    const ChildResult r =
        run_child(QStringLiteral(KORVA_TEST_PYTHON), {support_script("make_zip.py"), path, list.fileName()});
    if (!r.ok())
        ADD_FAILURE() << "make_zip.py failed: " << r.error.toStdString() << r.output.toStdString();
    return r.ok();
}

}  // namespace korva::test
