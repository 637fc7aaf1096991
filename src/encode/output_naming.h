#pragma once

#include <QString>

namespace korva {

struct JobSettings;

// Where an encode of `source` goes: the destination when given, else the
// source's folder (with the folder suffix appended to its last component when asked).
QString output_folder_for(const JobSettings& settings, const QString& source, const QString& destination);

// Absolute output path inside `folder`: base name, optional file suffix, output format.
QString output_path_for(const JobSettings& settings, const QString& source, const QString& folder);

// A name beside `output` that ffmpeg writes to until the encode has succeeded;
// same extension so the container is chosen the same way.
QString partial_path_for(const QString& output);

// Moves a finished partial file to its final name, never replacing an existing file.
bool publish_output(const QString& partial, const QString& output, QString* error);

}  // namespace korva
