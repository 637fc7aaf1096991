#pragma once

namespace korva {

class AppContext;

// The run panel's three buttons.
void toggle_pause(AppContext& ctx);
void soft_stop(AppContext& ctx);
// Asks first; only a yes sets the flag.
void force_stop(AppContext& ctx);
// Force stop without the question (the console's second Ctrl+C, SIGTERM).
void force_stop_now(AppContext& ctx);

}  // namespace korva
