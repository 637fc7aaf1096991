#pragma once

namespace korva {

class AppContext;

// The folder run: encodes every video of the source tree without the queue,
// with subtitles and the optional deletion of converted inputs.
void encode_worker(AppContext& ctx);

// True when an option is set that only the folder run honours (subtitle
// embedding or burning, a chosen subtitle file, renaming subtitles, deletion).
bool batch_only_options_in_effect(const AppContext& ctx);

}  // namespace korva
