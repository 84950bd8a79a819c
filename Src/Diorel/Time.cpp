/*
 * Computes a scene's time from the last frame time of an engine clock and turns render settings
 * into text. update() samples the clock and stores the new time and the step since the previous
 * sample; the getters for those return the stored values until the next update(). Absolute time,
 * loop count and cumulative time bypass that state and read the engine side directly. The toString
 * overloads share one bounds-checked lookup into static name tables, so the views they return stay
 * valid for the whole run.
 */
#include "Src/Diorel/Time.h"

#include <array>
#include <cmath>

#include "Src/Common/Exceptions.h"
#include "Src/Common/TimeMachine.h"

namespace BV::Diorel {

// The scene follows the engine clock of the engine context it is built in.
Time::Time() : engineClock_(TimeMachine::Instance()) {
    // The instance may be null, unlike the reference taken by the other constructor, so it is
    // checked once here and the remaining methods dereference it unchecked.
    if (!engineClock_)
        fail("engine clock cannot be nullptr");
}
Time::Time(TimeMachine& engineClock) : engineClock_(&engineClock) {}

float Time::delta() const {
    mAssert(deltaTime_ >= 0.0f, "");
    return deltaTime_;
}

void Time::setScale(float scale) {
    if (scale == timeScale_)
        return;
    timeScale_ = scale;
    scaleAnchor_ = currentTime_;
}

// Makes the engine's latest frame the new zero: an update() before the clock moves on gives time 0
// and delta 0. The scale also returns to 1. The frame counters survive unless full is set.
void Time::reset(bool full) {
    startTime_ = engineClock_->lastFrameTime;
    deltaTime_ = 0.0f;
    timeScale_ = 1.0f;
    currentTime_ = 0.0;
    scaleAnchor_ = 0.0;
    if (full) {
        updateFrame_ = 0;
        renderFrame_ = 0;
    }
}

void Time::update() {
    // Unscaled seconds since the last reset. Before any reset startTime_ is 0, so this is the
    // engine's own frame time.
    double c = engineClock_->lastFrameTime - startTime_;
    double t = scaleAnchor_ + static_cast<double>(timeScale_) * (c - scaleAnchor_);
    // Subtracts in double and narrows afterwards; subtracting two float times would lose small
    // steps once the time is large.
    deltaTime_ = static_cast<float>(t - currentTime_);
    mAssert(deltaTime_ >= 0.0f, "");
    // If execution continues past the assertion, a backward step is reported as a delta of 0,
    // while the current time still moves to t.
    if (deltaTime_ < 0.0f)
        deltaTime_ = 0.0f;
    currentTime_ = t;
}

// Comes from a static function of the clock class, so neither scale, reset nor the clock given to
// the constructor changes it.
float Time::absolute() const { return static_cast<float>(TimeMachine::_getAbsoluteTime()); }
int32_t Time::loopCount() const { return static_cast<int32_t>(engineClock_->backwardSteps); }
// Adds the time of completed loops to the current frame time. With 2 backward steps, 5 seconds
// before the first one and a frame time of 1.5, the result is 2 * 5 + 1.5 = 11.5. Scale and reset
// play no part.
float Time::cumulativeTime() const {
    return static_cast<float>(static_cast<double>(engineClock_->backwardSteps) *
                                  engineClock_->timeBeforeFirstBackwardStep +
                              engineClock_->lastFrameTime);
}

namespace {
constexpr std::string_view ERROR_TEXT = "<Error>";

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, int index) {
    // The sign is tested before the cast, since -1 as a size_t would be a huge number.
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : ERROR_TEXT;
}
}  // namespace

std::string_view toString(Primitives::RenderingSpace value) {
    static constexpr std::array<std::string_view, 4> NAMES{"ObjectSpace", "WorldSpace", "ScreenSpace", "ScreenSpaceMV"};
    // The names start at enum value 1: value 3 reads index 2, "ScreenSpace", while 0 becomes -1
    // and gives the error text.
    return pick(NAMES, static_cast<int>(value) - 1);
}
std::string_view toString(Primitives::BlendMode value) {
    // Position is the only link between a name and its enumerator, so the order must follow the
    // enum. A name too many fails to compile, but one too few leaves an empty view at the end.
    static constexpr std::array<std::string_view, 16> NAMES{"Normal",
                                                            "MultiplyLegacy",
                                                            "AddLegacy",
                                                            "Screen",
                                                            "PremultipliedAlpha",
                                                            "AlphaToCoverage",
                                                            "Disabled",
                                                            "Add",
                                                            "AlphaTest",
                                                            "ColoredGlass",
                                                            "Multiply",
                                                            "Min",
                                                            "Max",
                                                            "Software",
                                                            "PremultipliedAlphaHardware",
                                                            "Hardware"};
    return pick(NAMES, static_cast<int>(value));
}
std::string_view toString(Rendering::BlendShapesMode value) {
    static constexpr std::array<std::string_view, 3> NAMES{"None", "PositionsOnly", "PositionsAndNormals"};
    return pick(NAMES, static_cast<int>(value));
}
std::string_view toString(Rendering::ShadowMode value) {
    static constexpr std::array<std::string_view, 3> NAMES{"None", "Caster", "Receiver"};
    return pick(NAMES, static_cast<int>(value));
}
std::string_view toString(Rendering::SamplerDescriptorWrapMode value) {
    static constexpr std::array<std::string_view, 5> NAMES{"Hardware", "SoftwareClampToEdge", "SoftwareRepeat",
                                                           "SoftwareMirroredRepeat", "SoftwareClampToBorder"};
    // Shifted up by one because the enum starts at -1: Hardware reads index 0 and
    // SoftwareClampToBorder, 3, reads index 4.
    return pick(NAMES, static_cast<int>(value) + 1);
}
std::string_view toString(Components::DepthBufferMode value) {
    static constexpr std::array<std::string_view, 2> NAMES{"Regular", "Logarithmic"};
    return pick(NAMES, static_cast<int>(value));
}
std::string_view toString(Components::AmbientLightMode value) {
    static constexpr std::array<std::string_view, 4> NAMES{"None", "Constant", "SphericalHarmonics", "EnvironmentMap"};
    return pick(NAMES, static_cast<int>(value));
}

}  // namespace BV::Diorel
