#include "media/rename_no_replace.h"

#include <QDir>

#include <windows.h>

namespace korva {

bool rename_no_replace(const QString& from, const QString& to, QString* error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken,
    // in any letter case.
    const std::wstring src = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring dst = QDir::toNativeSeparators(to).toStdWString();
    if (::MoveFileExW(src.c_str(), dst.c_str(), 0))
        return true;
    if (error)
        *error = qt_error_string(static_cast<int>(::GetLastError()));
    return false;
}

}  // namespace korva
