#pragma once

#include <QString>

namespace korva {

struct JobSettings;
struct QueueItem;

// The details of a queued item: status, source, planned options, upscaling
// plan and how the skip rules (as they are set now) judge it.
QString _format_details_text(const QueueItem& item, const JobSettings& settings);

// "[QueuePopup] OS=… base_id=… len=… preview='…'" for the debug log.
QString details_debug_line(const QString& os, qint64 id, const QString& text);

}  // namespace korva
