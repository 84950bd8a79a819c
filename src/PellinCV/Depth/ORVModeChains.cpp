/*
 * Maps each stereo mode number to the function that registers its modules, in one process-wide
 * table that stays writable so that another library can swap in its own builders. Until that
 * happens, the depth and alignment modes end in an error or an exception, the table readers
 * register their two modules themselves, and the mesh-only mode succeeds with none. The mesh
 * producer sits outside the table behind a function pointer of its own. Neither the table nor that
 * pointer has a lock, so installs have to finish before another thread looks a mode up.
 */
#include "src/PellinCV/Depth/ORVModeChains.h"

#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORV_CalibrationAdjuster_Module.h"
#include "src/PellinCV/Depth/ORV_CalibrationReader_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

namespace ORV_STEREO {
namespace {

// A chain of no modules (the mesh-only mode, whose producer comes after it).
bool setupEmptyChain(ORVStereoEngine& engine, const ORVChainRequest& request) {
    (void)engine;
    (void)request;
    return true;
}

// The modules of the depth and alignment modes come from pellincv_pipelines, whose
// initialiser installs their chains (registerStereoPipelines); until it has, those modes
// fail naming it rather than run a chain of nothing.
bool setupWithoutPipelines(ORVStereoEngine& engine, const ORVChainRequest& request) {
    (void)engine;
    STEREO_LOG(logERROR) << "Stereo mode " << request.mode
                         << " needs the module chains of pellincv_pipelines, whose initialiser did not run";
    return false;
}

// Manual input is satisfied by one of three sources: serial, metadata or calibration path.
// Otherwise the input path itself is required.
bool SetupVideoMode(ORVStereoEngine& engine, const ORVChainRequest& request) {
    if (request.manualInput) {
        if (request.serialOrInputPath.empty() && request.metadataPath.empty() && request.calibrationPath.empty()) {
            STEREO_LOG(logERROR) << "Manual m_mode requires either serial number or metadata path";
            return false;
        }
    } else if (request.serialOrInputPath.empty()) {
        STEREO_LOG(logERROR) << "An empty input path received";
        return false;
    }
    // The full and alternative video modes share this setup, so they reach this throw. The input
    // checks come first: with an empty path those modes return false instead of throwing.
    if (request.mode != VideoDepth) {
        throwUnsupportedMode(request.mode);
    }
    return setupWithoutPipelines(engine, request);
}

bool setupPhotoMode(ORVStereoEngine& engine, const ORVChainRequest& request) {
    if (request.mode != PhotoDepth) {
        throwUnsupportedMode(request.mode);
    }
    return setupWithoutPipelines(engine, request);
}

// The calibration reader and the adjustment step alone: the tables of the
// calibration (6100: its photo set; 6200: with the inverse tables).
bool setupLUTReaderMode(ORVStereoEngine& engine, const ORVChainRequest& request) {
    // The reader goes in before the adjuster, and a failed registration ends the chain there. The
    // two mode comparisons are both false for plain LUTReader; each of the other two reader modes
    // sets one of them.
    if (!engine.RegisterModule(
            std::make_unique<ORV_CalibrationReader_Module>(
                "Calibration_reader", request.serialOrInputPath, request.videoName, request.calibrationPath,
                request.manualInput, request.metadataPath, request.mode == LUTReaderImage, request.calibrationBytes,
                request.calibrationByteCount, request.mode == LUTReaderInverse),
            false, false, false))
        return false;
    return engine.RegisterModule(
        std::make_unique<ORV_CalibrationAdjuster_Module>("Calibration_adjustment", request.adjPath, false),
        request.visualize, false, false);
}

// The array size must match the rows: a missing row would leave a zero mode with a null setup, and
// a surplus one does not compile.
std::array<std::pair<int, ORVModeChain>, 18> MODE_CHAINS = {{
    {VideoDepth, {SetupVideoMode, false}},
    {VideoDepthFull, {SetupVideoMode, false}},
    {VideoDepthAlt, {SetupVideoMode, false}},
    {PhotoDepth, {setupPhotoMode, true}},
    {PhotoDepthFull, {setupPhotoMode, true}},
    {PhotoDepthAlt, {setupPhotoMode, true}},
    {VideoAlignment, {setupWithoutPipelines, false}},
    {VideoAlignmentSolvane, {setupWithoutPipelines, false}},
    {VideoAlignmentAndDepth, {setupWithoutPipelines, false}},
    {VideoAlignmentAndDepthSolvane, {setupWithoutPipelines, false}},
    {VideoAlignmentAndDepthLenticular, {setupWithoutPipelines, true}},
    {VideoAlignmentAndDepthKeyFrames, {setupWithoutPipelines, true}},
    {VideoAlignmentAndDepthSolvaneLenticular, {setupWithoutPipelines, true}},
    {PhotoAlignmentAndDepth, {setupWithoutPipelines, true}},
    {MeshOnly, {setupEmptyChain, false}},
    {LUTReader, {setupLUTReaderMode, false}},
    {LUTReaderImage, {setupLUTReaderMode, false}},
    {LUTReaderInverse, {setupLUTReaderMode, false}},
}};

}  // namespace

// The pointer leads into the static table, so it stays valid, and a setup installed later shows
// through it.
const ORVModeChain* findModeChain(int mode) {
    for (const auto& entry : MODE_CHAINS) {
        if (entry.first == mode) {
            return &entry.second;
        }
    }
    return nullptr;
}

namespace {
// As long as this default stands, setupMeshProducer logs an error and returns false.
bool (*g_meshProducerSetup)(ORVStereoEngine& engine, const ORVChainRequest& request) = setupWithoutPipelines;
}  // namespace

bool setupMeshProducer(ORVStereoEngine& engine, const ORVChainRequest& request) {
    return g_meshProducerSetup(engine, request);
}

// The pointer is called without a check, so it must not be null.
void installMeshProducerSetup(bool (*setup)(ORVStereoEngine& engine, const ORVChainRequest& request)) {
    g_meshProducerSetup = setup;
}

// Replaces the whole function, including the input checks and the throw of the default video
// setup. The singleShot flag keeps its value from the table.
bool installModeChainSetup(int mode, bool (*setup)(ORVStereoEngine& engine, const ORVChainRequest& request)) {
    for (auto& entry : MODE_CHAINS) {
        if (entry.first == mode) {
            entry.second.setup = setup;
            return true;
        }
    }
    return false;
}

void throwUnsupportedMode(int mode) {
    throw std::runtime_error("Unknown/unsupported mode " + std::to_string(mode) +
                             " for ORVStereo with current compilation flags");
}

}  // namespace ORV_STEREO
