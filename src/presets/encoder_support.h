#pragma once

namespace korva {

class AppContext;

// Asks the local ffmpeg for its encoders and hardware accelerations and warns in
// the status log about each GPU family it lacks (NVIDIA, AMD, Intel); the full
// lists go to the debug log. Advisory only: no setting or choice list changes.
// Waits for both queries on the calling thread.
void check_encoder_support(const AppContext& ctx);

}  // namespace korva
