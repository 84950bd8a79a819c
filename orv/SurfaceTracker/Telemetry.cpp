/*
 * Copies the tracker's per-frame state into the telemetry record and keeps the step timers.
 * AreaSaveTelemetry takes values from the work, registration and reference bundles.
 * SaveDebugTelemetry then packs a flat block of 32-bit words, partly from the bundle and input and
 * partly from the record itself, so the area copy has to run first for the block to carry this
 * frame's reference index. The timers read one monotonic clock and keep their figures in
 * TimersMem, from which the debug block takes the last registration time.
 */
#include "orv/SurfaceTracker/Telemetry.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/internal/TimerInspection.h"

namespace orv {

using namespace KltConstants;

sTimerRec TimersMem[TelemetryConstants::TIMER_COUNT];
double frequency_TicksPerSecs;

// The origin is fixed by whichever call comes first, so that call returns a value close to zero
// and later ones never go backwards.
int64_t MonotonicMicros() {
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    return duration_cast<microseconds>(steady_clock::now() - origin).count();
}

// The division is done on integers before the cast, so fractions are cut off: 1999 µs reads as 1
// ms, and a step shorter than a millisecond often times as 0.
double TimerInspection::nowMs() { return static_cast<double>(MonotonicMicros() / 1000); }

void AreaSaveTelemetry(OrvalisContext& ctx) {
    sTelem1* t = ctx.telemetry;
    const sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* g = ctx.regBundle;
    const sKltImgBundle* r = ctx.refBundle;
    for (int k = 0; k < TARGET_COUNT; ++k)
        t->out.targetAnchors[k] = sTargetAnchor{w->targets[k].grid[4].x, w->targets[k].grid[4].y, w->targets[k].active};
    // The context value can be a countdown, so it is flattened to 0 or 1 here. The next field is
    // inverted: it is 1 when qualityFlag is 0.
    t->out.lowQualityOut = ctx.lowQualityOut != 0 ? 1 : 0;
    t->out.qualityFlagClear = ctx.qualityFlag == 0 ? 1 : 0;
    t->out.zoomState = ctx.zoomState;
    t->out.zoomGrade = ctx.zoomGrade;
    t->out.wallActive = ctx.wallActive;
    // Each copy length is the size of the destination array, so the source array must be at least
    // that large and have the same element layout.
    std::memcpy(t->regFeatures, g->features, sizeof t->regFeatures);
    std::memcpy(t->workFeatures, w->features, sizeof t->workFeatures);
    std::memcpy(t->recoveryFeatures, ctx.recoveryFeatures, sizeof t->recoveryFeatures);
    t->cameraHeight = w->cameraHeight;
    t->mainRange = w->targets[0].range;
    t->userRange = w->targets[0].range * w->targets[0].userRangeRatio;
    t->regRange = g->targets[0].range;
    t->stateWords[0] = ctx.replaceState;
    t->stateWords[1] = ctx.trackState;
    t->matchFound = ctx.matchFound;
    t->featureCount = w->featureCount;
    t->inlierCount = w->inlierCount;
    std::memcpy(t->bestSample, ctx.ransacSample, sizeof t->bestSample);
    t->mainVelocity[0] = w->targets[0].velocity[0];
    t->mainVelocity[1] = w->targets[0].velocity[1];
    t->circleAxisRatio = w->circleAxisRatio;
    t->mainYaw = w->targets[0].yaw;
    t->angularSpeed = GetGyroVel(ctx, 0);
    std::memcpy(t->circle1, w->targets[1].circle, sizeof t->circle1);
    t->refFrameIndex = r->frameIndex;
    std::memcpy(t->inlierFlags, w->inlierFlags, sizeof t->inlierFlags);
    std::memcpy(t->rotXYInv, w->pose.rotXYInv, sizeof t->rotXYInv);
    std::memcpy(t->rotXY, w->pose.rotXY, sizeof t->rotXY);
    std::memcpy(t->targets, w->targets, sizeof t->targets);
}

namespace {

// Appends words to a fixed block and silently drops whatever comes after DEBUG_BLOCK_WORDS. Floats
// are stored by their bits, not converted, so a reader must reinterpret those words. Slots that
// are not reached keep their old content.
class BlockWriter {
public:
    explicit BlockWriter(int32_t* block) : block_(block) {}
    void f(float v) {
        if (n_ < ContextConstants::DEBUG_BLOCK_WORDS)
            std::memcpy(&block_[n_++], &v, sizeof v);
    }
    void i(int32_t v) {
        if (n_ < ContextConstants::DEBUG_BLOCK_WORDS)
            block_[n_++] = v;
    }
    // Every integer source but the input target states goes in as a float.
    void pos(const sPos& p) {
        f(p.x);
        f(p.y);
        f(static_cast<float>(p.valid));
    }

private:
    int32_t* block_;
    int n_ = 0;
};

}  // namespace

void SaveDebugTelemetry(OrvalisContext& ctx) {
    sTelem1* t = ctx.telemetry;
    const sKltImgBundle* w = ctx.workBundle;
    const sRtdpInPrms1* in = ctx.input;
    BlockWriter b(t->debugBlock);
    // Readers find values by position alone, so the order of the writes below is the format:
    // inserting one shifts everything after it.
    b.f(TelemetryConstants::DEBUG_MARKER);
    for (int k = 0; k < TARGET_COUNT; ++k)
        b.f(w->targets[k].grid[4].x);
    for (int k = 0; k < TARGET_COUNT; ++k)
        b.f(w->targets[k].grid[4].y);
    b.f(static_cast<float>(in->initWord));
    for (int k = 0; k < TARGET_COUNT; ++k)
        b.f(in->targets[k].pos2X);
    for (int k = 0; k < TARGET_COUNT; ++k)
        b.f(in->targets[k].pos2Y);
    for (int k = 0; k < TARGET_COUNT; ++k)
        b.i(in->targets[k].state);
    b.f(static_cast<float>(in->offsetSelector));
    b.f(static_cast<float>(t->frameCounter));
    b.f(static_cast<float>(t->refFrameIndex));
    b.f(w->circleAxisRatio);
    b.f(static_cast<float>(w->featureCount));
    b.f(static_cast<float>(w->inlierCount));
    b.f(w->targets[0].range);
    b.f(w->targets[0].rangeRatio);
    for (const sPos& p : w->targets[0].axes)
        b.pos(p);
    for (const sPos& p : w->targets[0].cube)
        b.pos(p);
    b.f(in->angleX);
    b.f(in->angleY);
    b.f(in->angleZ);
    // This is the duration from the latest completed stop of that timer, so a measurement still
    // running is not reflected.
    b.f(TimersMem[TelemetryConstants::TIMER_REGISTRATION].lastMs);
    // The interval in microseconds: the millisecond time value times 1000.
    // The first call in the process sets the previous time to its own, once.
    const float now = in->timestamp * 1000.0f;
    static std::atomic<float> previous{now};
    // The exchange stores the new time and returns the old one in a single step, so concurrent
    // callers never read the same stored value twice. Timestamps of 40 and then 73 ms give 33000.
    b.f(now - previous.exchange(now));
    b.f(static_cast<float>(t->trackingFlag));
    // The features come last, at three words each, so they are the first to be cut when the block
    // fills up.
    for (const sPos& p : w->features)
        b.pos(p);
}

sTimerRec* GetTimersMem() { return TimersMem; }

// The timer arithmetic here does not use the rate, since start and stop already work in
// milliseconds.
void InitTimers() { frequency_TicksPerSecs = TelemetryConstants::TICKS_PER_SEC; }

void StartTimer(int i) { TimerInspection::start(i, TimerInspection::nowMs()); }

void TimerInspection::start(int i, double nowMs) { TimersMem[i].startMs = nowMs; }

double StopTimer(int i) { return TimerInspection::stop(i, TimerInspection::nowMs()); }

// Folds one duration into the record. Stops of 4 and 6 ms leave a total of 10, a count of 2, a
// mean of 5 and a maximum of 6. The start time is kept, so a second stop without a new start
// measures from the same start again and counts once more.
double TimerInspection::stop(int i, double nowMs) {
    sTimerRec& r = TimersMem[i];
    const float d = static_cast<float>(nowMs - r.startMs);
    r.lastMs = d;
    r.totalMs += d;
    // Raised before the mean is taken, so the first stop divides by one and not by zero.
    r.count += 1;
    r.meanMs = r.totalMs / static_cast<float>(r.count);
    if (d > r.maxMs)
        r.maxMs = d;
    return d;
}

void SetPrintme(int) {}
void PrintFeaturesToMatFiles(const sPos*, int, const char*, int) {}
void PrintFeaturesToMatFiles(std::vector<sPos>&, int, const char*, int) {}
void PrintFeaturesToMatFiles(const sPos3D*, int, const char*, int) {}
void PrintBadataLMToMatFiles(baframeData1*, int, const char*, int) {}
// kaza1 and sKazaMatchVec are only declared, which is enough for a pointer or a vector reference
// as long as the body stays empty.
void PrintKazaFrameDescToMatFiles(kaza1*, int, const char*, int) {}
void PrintKazaFeaturesToMatFiles(std::vector<sKazaMatchVec>&, const char*, int) {}
void PrintKazaMatchToMatFiles(std::vector<cv::KeyPoint>&, std::vector<cv::KeyPoint>&,
                              std::vector<std::vector<cv::DMatch>>&, const char*, int) {}
void PrintFloatImgToMatFile(std::vector<float>&, int, int, const char*, int) {}
void PrintFloatImgToMatFile(float*, int, int, const char*, int) {}
void PrintDoubleImgToMatFile(double*, int, int, const char*, int) {}
void PrintIntImgToMatFile(const int*, int, int, const char*, int) {}
void PrintCharImgToMatFile(const unsigned char*, int, int, const char*, int) {}
void PrintAmdioVecToMatFiles(std::vector<accel2>&, const char*, int) {}
void PrintFloatVecToMatFiles(std::vector<float>&, const char*, int) {}

}  // namespace orv
