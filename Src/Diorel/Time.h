/*
 * Declares the scene clock and several render enums with their text forms. The clock is driven
 * from outside: a caller runs update() to take in a new engine frame and advances the update and
 * render counters separately. Reading time or delta changes nothing, so readers between two
 * updates see the same values.
 */
#pragma once
// The clock of one scene: follows the engine clock with a scale, loops and frame counters.

#include <cstdint>
#include <string_view>

#include "Src/Diorel/Primitives/RenderingSpace.h"

namespace BV {
class TimeMachine;
}

namespace BV::Diorel {

class Time {
public:
    // Follows the engine clock of the current engine context (TimeMachine::Instance).
    Time();
    // Keeps the address of the given clock, which must outlive this object.
    explicit Time(TimeMachine& engineClock);
    virtual ~Time() = default;

    // The time is held in double and narrowed only on reading, so the rounding does not build up
    // from frame to frame.
    float now() const { return static_cast<float>(currentTime_); }
    float delta() const;
    float scale() const { return timeScale_; }
    void setScale(float scale);
    void reset(bool full);
    void update();
    // update() does not touch either counter; each moves only through its own call.
    void nextUpdateFrame() { ++updateFrame_; }
    void nextRenderFrame() { ++renderFrame_; }
    int32_t updateFrame() const { return updateFrame_; }
    int32_t renderFrame() const { return renderFrame_; }
    float absolute() const;
    int32_t loopCount() const;
    float cumulativeTime() const;

private:
    // Not owned: the destructor leaves the clock alone.
    TimeMachine* engineClock_;
    double currentTime_ = 0.0;
    // Stored by update() as zero or more, which delta() asserts.
    float deltaTime_ = 0.0f;
    float timeScale_ = 1.0f;
    double scaleAnchor_ = 0.0;
    // Engine frame time taken at the last reset; subtracted from later frame times.
    double startTime_ = 0.0;
    int32_t updateFrame_ = 0;
    int32_t renderFrame_ = 0;
};

namespace Primitives {
// The values index the name table of toString, so a new mode needs a name at the same position
// there.
enum class BlendMode : uint8_t {
    Normal,
    MultiplyLegacy,
    AddLegacy,
    Screen,
    PremultipliedAlpha,
    AlphaToCoverage,
    Disabled,
    Add,
    AlphaTest,
    ColoredGlass,
    Multiply,
    Min,
    Max,
    Software,
    PremultipliedAlphaHardware,
    Hardware
};
}  // namespace Primitives
namespace Rendering {
enum class BlendShapesMode : uint8_t { None, PositionsOnly, PositionsAndNormals };
enum class ShadowMode : uint8_t { None, Caster, Receiver };
// Signed because Hardware is -1; the software modes then count from 0.
enum class SamplerDescriptorWrapMode : int8_t {
    Hardware = -1,
    SoftwareClampToEdge,
    SoftwareRepeat,
    SoftwareMirroredRepeat,
    SoftwareClampToBorder
};
}  // namespace Rendering
namespace Components {
enum class DepthBufferMode : uint8_t { Regular, Logarithmic };
enum class AmbientLightMode : uint8_t { None, Constant, SphericalHarmonics, EnvironmentMap };
}  // namespace Components

// Text forms used in shader cache keys; "<Error>" outside the listed values.
std::string_view toString(Primitives::RenderingSpace value);
std::string_view toString(Primitives::BlendMode value);
std::string_view toString(Rendering::BlendShapesMode value);
std::string_view toString(Rendering::ShadowMode value);
std::string_view toString(Rendering::SamplerDescriptorWrapMode value);
std::string_view toString(Components::DepthBufferMode value);
std::string_view toString(Components::AmbientLightMode value);

}  // namespace BV::Diorel
