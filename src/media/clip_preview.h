#pragma once

#include <QString>
#include <QStringList>

namespace korva {

class AppContext;
class Dialogs;

// "HH:MM:SS" of the whole seconds (fraction dropped, negative or not a number
// gives 0); hours have no upper limit: 100 hours give "100:00:00".
QString _format_hms(double seconds);

// An end of 0 means the end of the file; an end before the start is pulled to the start.
double clip_end_not_before_start(double start, double end);

// The ffplay argument vector, program first, for previewing `source` from
// `start` to `end` seconds: "-ss" only for a start above 0, "-t" only when
// the end lies after the start.
QStringList clip_preview_arguments(const QString& ffplay, double start, double end, const QString& source);

// Plays the clip range of the chosen preview video in ffplay, beside the
// program, without waiting for it. Problems are shown in a "Clip Preview"
// message box. Uses the range whether or not clipping is on.
void preview_clip_in_ffplay(const AppContext& ctx, Dialogs& dialogs);

}  // namespace korva
