#pragma once
// The engine clock that the scene clock follows. The engine facade advances it
// once per camera frame; the scene framework only reads it. Stand-in local to
// the scene framework until the foundation's TimeMachine lands.

namespace BV::Diorel {

struct EngineClock {
    double frameTimestamp = 0.0;
    double frameStep = 0.0;
    int loopCount = 0;
    double firstTimestamp = 0.0;
    double loopLength = 0.0;
    bool looped = false;
    bool firstFrame = true;

    // The clock of the current engine context (one per process here).
    static EngineClock& instance();
    // Seconds on the steady clock since the first call in the process.
    static double absoluteTime();
};

}  // namespace BV::Diorel
