#pragma once

// Windows only: the stamp of an open handle.
#include "media/file_identity.h"

#include <windows.h>

namespace korva {

// What `handle` (opened with at least FILE_READ_ATTRIBUTES) is now, or nothing
// when the system does not say.
std::optional<FileStamp> stamp_from_handle(HANDLE handle);

}  // namespace korva
