#pragma once

#include <QJsonArray>
#include <QString>

namespace korva::test {

// Builds `path` with python3's zipfile from member descriptions:
// {"name": …, and "text": … | "file": path | "zeros": n | "symlink": target | "folder": true,
//  optional "mode": permission bits, "repeat": n with "{}" in the name}.
// Members may carry any name ("../x", "/abs", "C:\\x"). False on failure.
bool make_zip(const QString& path, const QJsonArray& members);

// The folder of the support scripts.
QString support_script(const QString& name);

}  // namespace korva::test
