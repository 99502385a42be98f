// The start-up trace: with ORVANTIDE_TRACE_STARTUP=1 the host writes one line to stderr for each
// step from the program's start to the page's first frame (and the work done after it), with the
// time since the process started and since the step before:
//
//   orvantide startup:  +41.2 ms  (+3.0)  gtk initialised
//
// The process start is the kernel's (in 10 ms ticks); every later time is exact. Without the
// variable nothing is measured or written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvantide::linux_platform {

// True when ORVANTIDE_TRACE_STARTUP is "1" (read once).
bool startup_trace_enabled() noexcept;

// Writes one trace line for `step`, when tracing.
void trace_startup(std::string_view step) noexcept;

// Writes the line for a step that happened earlier elsewhere, at a wall-clock time in nanoseconds
// since the epoch (the page reports its steps in wall-clock time).
void trace_startup_at(std::int64_t epoch_ns, std::string_view step) noexcept;

// The script that reports the page's first animation frame after its scripts ran, with the page's
// own steps before it, as JSON text to the script message handler "orvantideFirstFrame". The host
// and the blank program of the start-up benchmark run the same one.
extern const char* const kFirstFrameScript;

// Writes the page's steps (the JSON text the script above sends) as trace lines, when tracing.
void trace_page_steps(std::string_view report) noexcept;

// The line for one step (its format, apart from the clock).
std::string format_trace_line(double since_start_ms, double since_previous_ms, std::string_view step);

}  // namespace orvantide::linux_platform
