/*
 * Keeps a one-line progress bar on stderr, redrawn in place as work is reported. beginProgress
 * resets the counters and decides once whether a bar may show; advanceProgress adds to the count
 * and draws when enough time has passed. interruptProgress wipes the line so that other text can
 * be printed, and endProgress also stops further drawing. The state is in the caller's Progress,
 * where a drawn of 0 means no bar is on screen.
 */
#include "clp/Progress.h"

#include <cstdio>
#include <string>

#include "clp/Console.h"
#include "clp/Process.h"
#include "clp/Report.h"

namespace clp {
namespace {

// Work shorter than this shows no bar at all.
constexpr double kQuietSeconds = 1.0;
// Between redraws, so that the bar costs nothing beside the work.
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;

// Rounds to whole seconds: 59.6 gives 1:00, 3725 gives 1:02:05.
std::string durationText(double seconds) {
    const long whole = long(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void draw(Progress* progress, double now) {
    const double elapsed = now - progress->started;
    const double rate = elapsed > 0 ? double(progress->done) / elapsed : 0;
    // Clamped, since an unsigned difference would wrap if done passed total.
    const uint64_t left =
        progress->total - (progress->done < progress->total ? progress->done : progress->total);
    // Multiplied before dividing to keep the fraction: 50 of 200 fills 1500 / 200 = 7 cells.
    const int filled =
        progress->total == 0 ? kBarWidth : int(kBarWidth * progress->done / progress->total);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    const std::string eta = rate > 0 ? durationText(double(left) / rate) : "?";
    printTo(stderr, "\r[%s] %llu/%llu %s, %.1f/s, %s left\033[K", bar,
                 (unsigned long long)progress->done, (unsigned long long)progress->total,
                 progress->unit, rate, eta.c_str());
    progress->drawn = now;
}

}  // namespace

void beginProgress(Progress* progress, const char* unit, uint64_t total) {
    progress->unit = unit;
    progress->total = total;
    progress->done = 0;
    progress->started = monotonicSeconds();
    progress->drawn = 0;
    progress->enabled = verbosity() != Verbosity::Quiet && stderrIsTerminal();
}

void advanceProgress(Progress* progress, uint64_t count) {
    progress->done += count;
    if (!progress->enabled) return;
    const double now = monotonicSeconds();
    if (now - progress->started < kQuietSeconds || now - progress->drawn < kRedrawSeconds) return;
    draw(progress, now);
}

void interruptProgress(Progress* progress) {
    if (progress->drawn == 0) return;
    writeStream(stderr, "\r\033[K");
    // With 0 here a second call writes nothing, and the next advance redraws without waiting.
    progress->drawn = 0;
}

void endProgress(Progress* progress) {
    interruptProgress(progress);
    progress->enabled = false;
}

}  // namespace clp
