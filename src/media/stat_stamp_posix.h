#pragma once

// POSIX only: a stat record as a FileStamp.
#include "media/file_identity.h"

#include <sys/stat.h>

namespace korva {

FileStamp stamp_from_stat(const struct stat& st);

}  // namespace korva
