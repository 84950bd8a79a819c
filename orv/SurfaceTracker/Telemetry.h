#pragma once
// The telemetry record's area and debug sections, the step timers and the
// debug dump hooks (which write nothing in this build). The timers and the
// previous frame time are process-wide: trackers running at once mix figures.

#include <cstdint>
#include <opencv2/core/types.hpp>
#include <vector>

#include "orv/SurfaceTracker/Context.h"

namespace orv {

// Records of the feature-descriptor dumps; only their hooks exist here.
struct kaza1;
struct sKazaMatchVec;

namespace TelemetryConstants {
inline constexpr float DEBUG_MARKER = 626.0f;
// Timer figures are milliseconds, so the tick rate is a thousand a second.
inline constexpr double TICKS_PER_SEC = 1000.0;
inline constexpr int TIMER_COUNT = 35;
inline constexpr int TIMER_REGISTRATION = 0;
inline constexpr int TIMER_PYRAMID = 1;
inline constexpr int TIMER_BRANCH_A = 2;
inline constexpr int TIMER_BRANCH_B = 3;
}  // namespace TelemetryConstants

// One step timer; durations and the start in milliseconds.
struct sTimerRec {
    float lastMs;
    float totalMs;
    float maxMs;
    float meanMs;
    int32_t count;
    double startMs;
};

// Zero at program start; nothing resets them.
extern sTimerRec TimersMem[TelemetryConstants::TIMER_COUNT];
extern double frequency_TicksPerSecs;

// Microseconds on the monotonic clock since its first use in the process.
int64_t MonotonicMicros();

void AreaSaveTelemetry(OrvalisContext& ctx);
void SaveDebugTelemetry(OrvalisContext& ctx);

sTimerRec* GetTimersMem();
// Sets the tick rate; the timer records keep their figures.
void InitTimers();
// "Now" is whole milliseconds on the monotonic clock: wall-clock steps never
// make a duration negative.
void StartTimer(int i);
// i is one of the 35 timers. Returns the duration in milliseconds.
double StopTimer(int i);

void SetPrintme(int);
void PrintFeaturesToMatFiles(const sPos*, int, const char*, int);
void PrintFeaturesToMatFiles(std::vector<sPos>&, int, const char*, int);
void PrintFeaturesToMatFiles(const sPos3D*, int, const char*, int);
void PrintBadataLMToMatFiles(baframeData1*, int, const char*, int);
void PrintKazaFrameDescToMatFiles(kaza1*, int, const char*, int);
void PrintKazaFeaturesToMatFiles(std::vector<sKazaMatchVec>&, const char*, int);
void PrintKazaMatchToMatFiles(std::vector<cv::KeyPoint>&, std::vector<cv::KeyPoint>&,
                              std::vector<std::vector<cv::DMatch>>&, const char*, int);
void PrintFloatImgToMatFile(std::vector<float>&, int, int, const char*, int);
void PrintFloatImgToMatFile(float*, int, int, const char*, int);
void PrintDoubleImgToMatFile(double*, int, int, const char*, int);
void PrintIntImgToMatFile(const int*, int, int, const char*, int);
void PrintCharImgToMatFile(const unsigned char*, int, int, const char*, int);
void PrintAmdioVecToMatFiles(std::vector<accel2>&, const char*, int);
void PrintFloatVecToMatFiles(std::vector<float>&, const char*, int);

}  // namespace orv
