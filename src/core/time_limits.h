#pragma once

namespace korva {

// How long the program waits for things that may never answer, and how long
// a second of the user's delay setting lasts. The defaults are the program's;
// tests shorten them so that they wait milliseconds, not seconds.
struct TimeLimits {
    int summary_probe_ms = 30000;   // ffprobe of a file's streams
    int duration_probe_ms = 15000;  // ffprobe of a file's length, first try
    int duration_retry_ms = 60000;  // and its second, longer try
    int full_probe_ms = 5000;       // ffprobe of every stream (subtitles, output checks)
    int decode_check_ms = 60000;    // ffmpeg decoding a few frames of a finished output
    int delay_second_ms = 1000;     // one second of the "delay" setting
};

}  // namespace korva
