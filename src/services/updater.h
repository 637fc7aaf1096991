#pragma once

#include <QString>

namespace korva {

class AppContext;

// The updater beside the program's launch path: "KORVA_Encoder_Updater.exe" on
// Windows, "KORVA_Encoder_Updater" elsewhere.
QString updater_path(const QString& launch_path, const QString& os);

// Starts the updater on its own, without arguments; the program keeps running
// and does not wait for it. Problems are shown in a message box. Returns true
// when the updater was started.
bool run_updater(AppContext& ctx);

}  // namespace korva
