#pragma once

#include <QString>

namespace korva {

class AppContext;

// True when the engine's executable is installed beside the program.
bool ai_engine_installed(const AppContext& ctx, const QString& engine);

// True when installed; otherwise warns the user ("AI Engine") and answers false.
// Called on a worker thread, which waits for the warning to be closed.
bool ensure_ai_engine(AppContext& ctx, const QString& engine);

}  // namespace korva
