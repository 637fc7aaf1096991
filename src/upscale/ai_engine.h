#pragma once

#include <QString>

#include <optional>

namespace korva {

class AppContext;

// The engine's executable in its folder; nothing for an engine without one.
std::optional<QString> _ai_engine_binary_path(const AppContext& ctx, const QString& engine);

// True when the engine's executable is installed beside the program.
bool ai_engine_installed(const AppContext& ctx, const QString& engine);

// True when installed; otherwise warns the user ("AI Engine") and answers false.
// Called on a worker thread, which waits for the warning to be closed.
bool ensure_ai_engine(AppContext& ctx, const QString& engine);

}  // namespace korva
