#pragma once
// What one scene measures about itself: how long its loading steps take, how
// long its updates and scripts run, how many shader programs its frames compile
// or take from the caches, and how much memory its textures and meshes use. The
// processor receives begin and end calls from the scene, the scene host and the
// script component; misordered calls log an assertion and go on.

#include "Src/Diorel/Core/Uid.h"

#include <cstdint>
#include <deque>

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Profiling {

struct SceneStatistics {
    std::uint32_t textureMemoryUsage = 0;
    std::uint32_t meshMemoryUsage = 0;
    std::uint32_t shadowTexturesCount = 0;
    double sceneUpdateCpuTime = 0.0;
    double scriptUpdateTime = 0.0;
    double readBinaryTime = 0.0;
    double deserializationTime = 0.0;
    double resourcePreloadTime = 0.0;
    double texturePreloadTime = 0.0;
    std::uint32_t skippedPreloadFrames = 0;
    double turnOnTime = 0.0;
    double firstFrameTime = 0.0;
    double lensLoadingTime = 0.0;
    std::uint32_t shadersCompiled = 0;
    std::uint32_t shadersFromCache = 0;
    std::uint32_t shadersFromBinaryCache = 0;
    double shaderCacheTime = 0.0;
    double metalShaderLibsTime = 0.0;
    double metalShaderPermutationTime = 0.0;
};

// The Metal back end's shader counters: libraries compiled and taken from its cache, and the
// seconds spent on libraries and on pipeline permutations.
struct MetalShaderCounters {
    std::uint32_t compiled = 0;
    std::uint32_t cacheHits = 0;
    double libraryTime = 0.0;
    double permutationTime = 0.0;
};
// Installed by the Metal back end of a program that links it; without one a frame adds no
// Metal counts.
void registerMetalShaderCounters(MetalShaderCounters (*read)());

class SceneStatisticsProcessor {
public:
    SceneStatisticsProcessor(Scene* scene, SceneStatistics& statistics);
    SceneStatisticsProcessor(const SceneStatisticsProcessor&) = delete;
    SceneStatisticsProcessor& operator=(const SceneStatisticsProcessor&) = delete;

    void beginSceneUpdate();
    void endSceneUpdate();
    // Nested script updates count once, as the outermost interval.
    void beginScriptUpdate(const BV::uid& component);
    void endScriptUpdate(const BV::uid& component);
    void beginReadBinary();
    void endReadBinary();
    void beginSceneLoading();
    void endSceneLoading();
    void beginResourcePreloading();
    void endResourcePreloading();
    void endTexturePreloading();
    void skippedAnotherFrameDueToPreloading();
    void beginTurnOn();
    void endTurnOn();
    void beginFrame(std::uint32_t frame);
    void endFrame(std::uint32_t frame);
    void updateResourcesInfo();
    // The record in the engine log at information level.
    void debugPrintInfo() const;

private:
    enum : std::int32_t { NOT_BEGUN = 0, BEGUN = 1, ENDED = 2 };

    Scene* scene;
    SceneStatistics& statistics;
    std::deque<double> scriptStartTimes;
    double sceneLoadingStart = 0.0, readBinaryStart = 0.0, preloadStart = 0.0, turnOnStart = 0.0, frameStart = 0.0;
    std::uint32_t cacheCompiledStart = 0, cacheMemoryHitsStart = 0, cacheBinaryHitsStart = 0;
    double cacheTimeStart = 0.0;
    MetalShaderCounters metalStart;
    std::int32_t frameState = ENDED;
    std::uint32_t frameIndex = 0;
    std::int32_t sceneUpdateState = ENDED, scriptUpdateState = ENDED;
    std::int32_t sceneLoadingState = NOT_BEGUN, readBinaryState = NOT_BEGUN, resourcePreloadState = NOT_BEGUN,
                 texturePreloadState = NOT_BEGUN, turnOnState = NOT_BEGUN;
};

}  // namespace BV::Diorel::Profiling
