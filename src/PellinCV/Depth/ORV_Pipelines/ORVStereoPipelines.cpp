/*
 * Builds the processing chain for each stereo mode by registering modules on an engine in the
 * order they are to run and then setting their parameters. registerStereoPipelines installs one
 * setup function per mode; when called with an engine and a request, it checks the paths, adds the
 * readers and the raw filter, then alignment passes, a depth core or both. The pieces share the
 * engine, and each wraps it in a Chain of its own that remembers a failed registration. Modules
 * are addressed by name when parameters are set, so the name strings have to match between the two
 * steps.
 */
#include "src/PellinCV/Depth/ORV_Pipelines/ORVStereoPipelines.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModeChains.h"
#include "src/PellinCV/Depth/ORVStereoAlignPreProcessModule.h"
#include "src/PellinCV/Depth/ORVStereoPostProcessingModule.h"
#include "src/PellinCV/Depth/ORVStereoPreProcessModule.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"
#include "src/PellinCV/Depth/ORV_CalibrationAdjuster_Module.h"
#include "src/PellinCV/Depth/ORV_CalibrationReader_Module.h"
#include "src/PellinCV/Depth/ORV_ContentReader_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_DisparityToDepth_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_RawInputFilter_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_Rectification_Optimizer_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_TemporalSmooth_Module.h"
#include "src/PellinCV/Depth/ORV_Sky/ORV_SkyDetection_DNN_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

using Flags = ORVStereoPreProcessModule::LevelFlags;
using Request = ORVChainRequest;
// Handed to each SGBM module below, so first and second iterations search the same range.
constexpr int MAX_DISPARITY = 128;
constexpr ORVSkyDNNType SKY_KIND = SkyDnnEnet;  // every chain's sky detector

// Registration of one module with the flags (visualize, output, clean-up).
class Chain {
public:
    // Borrows the engine, which must outlive the chain. Several chains can be opened on one engine
    // in turn; each starts with its own success flag, so a caller has to test one chain before
    // going on with the next.
    explicit Chain(ORVStereoEngine& engine) : m_engine(engine) {}
    template <class Module, class... Args>
    Chain& add(bool v, bool o, bool c, Args&&... args) {
        // After the first failure the remaining add calls do nothing and do not even construct
        // their module, so a long run of calls needs only one ok() test at its end.
        if (m_ok)
            m_ok = m_engine.RegisterModule(std::make_unique<Module>(std::forward<Args>(args)...), v, o, c);
        return *this;
    }
    bool ok() const { return m_ok; }
    // The engine receives the address of this by-value parameter, which is valid only until the
    // call returns. The success flag is not consulted, so callers test ok() before they set
    // anything that depends on the modules.
    void set(const char* module, int id, double value) { m_engine.SetParameter(module, id, &value); }

private:
    ORVStereoEngine& m_engine;
    bool m_ok = true;
};

// Manual input overrides the reading mode a chain asks for: a request with manualInput set gives
// ManualInput even where the chain passes Specific or KeyFrames.
int contentMode(const Request& r, ORVReadMode offline) {
    return static_cast<int>(r.manualInput ? ORVReadMode::ManualInput : offline);
}

// Puts the calibration reader at the head of a chain. The request can carry calibration as paths
// or as bytes with a count, and all of them are passed on for the module to choose from.
Chain& addReader(Chain& chain, const Request& r, bool photo, bool v) {
    return chain.add<ORV_CalibrationReader_Module>(v, false, false, "Calibration_reader", r.serialOrInputPath,
                                                   r.videoName, r.calibrationPath, r.manualInput, r.metadataPath, photo,
                                                   r.calibrationBytes, r.calibrationByteCount, false);
}

// The start argument is r.frameArgument in the video depth chains and -1 in the photo chains. This
// module is registered with all three flags off; buildVideoAlignment registers its own reader
// because it wants the visualize flag passed on.
Chain& addContent(Chain& chain, const Request& r, ORVReadMode offline, bool photo, int start) {
    return chain.add<ORV_ContentReader_Module>(false, false, false, "Content_reader", r.serialOrInputPath, r.videoName,
                                               false, static_cast<ORVReadMode>(contentMode(r, offline)), photo, 1,
                                               r.imuFrames, r.imuFrameCount, start);
}

// The generic setups' path checks: false (logged) when the input cannot be found.
bool pathsGiven(const Request& r) {
    // With manual input any one of the three fields is enough. Otherwise serialOrInputPath is
    // required, and a request that gives only a metadata path is refused.
    if (r.manualInput) {
        if (r.serialOrInputPath.empty() && r.metadataPath.empty() && r.calibrationPath.empty()) {
            STEREO_LOG(logERROR) << "Manual m_mode requires either serial number or metadata path";
            return false;
        }
    } else if (r.serialOrInputPath.empty()) {
        STEREO_LOG(logERROR) << "An empty input path received";
        return false;
    }
    return true;
}

// Applies the same conditions as pathsGiven but throws, so the setups that call it report missing
// input as an exception and not as a false return.
void requirePaths(const Request& r) {
    if (r.manualInput) {
        if (r.serialOrInputPath.empty() && r.metadataPath.empty() && r.calibrationPath.empty())
            throw std::runtime_error(
                "Manual m_mode requires either serial number or metadata path or calibration file(.clb) path");
    } else if (r.serialOrInputPath.empty()) {
        throw std::runtime_error("An empty input path received");
    }
}

// The photo depth core, added after the caller's readers. The first SGBM and filter pair runs
// ahead of the rectification optimizer and the second pair after it, so the order of these calls
// is the algorithm and not a matter of taste. cleanUp reaches only some of the stages: the first
// filter, the optimizer, the second SGBM and the depth conversion are registered without clean-up
// in any case.
bool setupCorePhotoDepth(ORVStereoEngine& engine, const Request& r, bool preFlag, bool cleanUp) {
    // PhotoDepthFull turns the output flag off for every stage of the core, the final one
    // included, even when the request has an output.
    const bool v = r.visualize, p = r.hasOutput && r.mode != PhotoDepthFull, c = cleanUp;
    Chain chain(engine);
    chain
        .add<ORVStereoPreProcessModule>(v, p, c, "Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                        Flags{true, false, false}, false, preFlag)
        .add<ORV_SkyDetection_DNN_Module>(v, p, c, "Sky_detector", r.skyModelPath, 0, 0, true, SKY_KIND)
        .add<ORV_SGBM_Module>(v, p, c, "SGBM_quarter_first_iter", 0, 0, MAX_DISPARITY)
        .add<ORV_Filter_Module>(v, p, false, "Filtering_quarter_first_iter", 0, 0)
        .add<ORV_Rectification_Optimizer_Module>(v, p, false, "Rectification_optimization")
        .add<ORV_SGBM_Module>(v, p, false, "SGBM_quarter_second_iter", 0, 0, MAX_DISPARITY)
        .add<ORV_Filter_Module>(v, p, c, "Filtering_quarter_second_iter", 0, 0)
        .add<ORV_DisparityToDepth_Module>(v, p, false, "disparity_to_depth", 0)
        .add<ORVStereoPostProcessingModule>(v, p, c, "final", 0);
    // A failed chain returns before any parameter is set.
    if (!chain.ok())
        return false;
    chain.set(Engine::ALL_MODULES, StereoParams::InputImgRescale, 4.0);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 0.0);
    chain.set(Engine::ALL_MODULES, StereoParams::RobustSGBMEnable, 1.0);
    chain.set("SGBM_quarter_second_iter", StereoParams::RobustSGBMEnable, 1.0);
    return true;
}

bool setupPhotoMode(ORVStereoEngine& engine, const Request& r) {
    if (!pathsGiven(r))
        return false;
    // Both refusals come before the first registration, so a rejected request adds no module to
    // the engine.
    if (r.mode != PhotoDepth) {
        STEREO_LOG(logERROR) << "Incorrect mode";
        return false;
    }
    Chain chain(engine);
    addReader(chain, r, true, false);
    chain.add<ORV_CalibrationAdjuster_Module>(r.visualize, false, false, "Calibration_adjustment", r.adjPath, false);
    addContent(chain, r, ORVReadMode::Sequential, true, -1);
    chain.add<ORV_RawInputFilter_Module>(false, false, false, "Raw_input_filter");
    // The core opens a second chain with a fresh success flag, so this one is tested first; the &&
    // keeps the core from being added behind an incomplete head.
    return chain.ok() && setupCorePhotoDepth(engine, r, false, true);
}

// The plain video chain: one SGBM and filter pass without alignment. Missing paths give false,
// while a mode other than VideoDepth goes to throwUnsupportedMode.
bool SetupVideoMode(ORVStereoEngine& engine, const Request& r) {
    if (!pathsGiven(r))
        return false;
    if (r.mode != VideoDepth)
        throwUnsupportedMode(r.mode);
    const bool v = r.visualize, o = r.hasOutput;
    Chain chain(engine);
    addReader(chain, r, false, false);
    chain.add<ORV_CalibrationAdjuster_Module>(v, false, false, "Calibration_adjustment", r.adjPath, false);
    addContent(chain, r, ORVReadMode::Sequential, false, r.frameArgument);
    chain.add<ORV_RawInputFilter_Module>(false, false, false, "Raw_input_filter")
        .add<ORVStereoPreProcessModule>(v, o, false, "Preprocessor", Flags{true, true, false},
                                        Flags{true, false, false}, Flags{true, false, false}, false, false)
        .add<ORV_SkyDetection_DNN_Module>(v, o, false, "Sky_detector", r.skyModelPath, 1, 0, true, SKY_KIND)
        .add<ORV_SGBM_Module>(v, o, false, "SGBM_quarter", 0, 0, MAX_DISPARITY)
        .add<ORV_Filter_Module>(v, o, false, "Filt_quarter_res", 0, 0)
        .add<ORV_DisparityToDepth_Module>(v, o, false, "disparity_to_depth", 0)
        .add<ORVStereoPostProcessingModule>(v, o, false, "final", 0);
    if (!chain.ok())
        return false;
    chain.set(Engine::ALL_MODULES, StereoParams::InputImgRescale, 4.0);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 1.0);
    return true;
}

// Registers the alignment-only chain and sets no parameters, because its two callers need
// different ones. It reads key frames unless the input is manual.
bool buildVideoAlignment(ORVStereoEngine& engine, const Request& r) {
    const bool v = r.visualize, o = r.hasOutput;
    Chain chain(engine);
    addReader(chain, r, false, v);
    chain
        .add<ORV_ContentReader_Module>(v, false, false, "Content_reader", r.serialOrInputPath, r.videoName, false,
                                       static_cast<ORVReadMode>(contentMode(r, ORVReadMode::KeyFrames)), false, 1,
                                       r.imuFrames, r.imuFrameCount, -1)
        .add<ORV_RawInputFilter_Module>(false, false, false, "Raw_input_filter")
        .add<ORVStereoAlignPreProcessModule>(false, false, false, "Preprocessor_for_alignment", true, 0, 1)
        .add<ORV_SkyDetection_DNN_Module>(v, o, false, "Sky_detector", r.skyModelPath, 1, 0, true, SKY_KIND)
        .add<ORV_Alignment_Module>(v, o, false, "Alignment", r.adjPath, false, 0);
    return chain.ok();
}

// Shared by the alignment-only and the alignment-and-depth Solvane modes. NNInterpEnable is left
// out, so each caller sets it after this call.
void setupCommonSolvaneOfflineDepthParameters(Chain& chain) {
    chain.set(Engine::ALL_MODULES, StereoParams::InputImgRescale, 4.0);
    chain.set(Engine::ALL_MODULES, StereoParams::OverrideInputWidth, 1920.0);
    chain.set(Engine::ALL_MODULES, StereoParams::OverrideInputHeight, 1440.0);
    chain.set(Engine::ALL_MODULES, StereoParams::RectifiedWidth, 1216.0);
}

bool setupVideoAlignment(ORVStereoEngine& engine, const Request& r) {
    // The || stops at the first failure, so nothing is registered when the paths are missing and
    // no parameter is set when a registration fails.
    if (!pathsGiven(r) || !buildVideoAlignment(engine, r))
        return false;
    // Opened only to set parameters; it registers nothing.
    Chain chain(engine);
    chain.set(Engine::ALL_MODULES, StereoParams::InputImgRescale, 4.0);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 0.0);
    return true;
}

// Sets no parameters: its mode applies setupVideoAlignmentSolvaneParameters after it.
bool setupVideoAlignmentSolvane(ORVStereoEngine& engine, const Request& r) {
    requirePaths(r);
    return buildVideoAlignment(engine, r);
}

// Has to follow a successful setupVideoAlignmentSolvane; setup5010 keeps that order.
void setupVideoAlignmentSolvaneParameters(ORVStereoEngine& engine) {
    Chain chain(engine);
    setupCommonSolvaneOfflineDepthParameters(chain);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 0.0);
}

// Adds one round of alignment: preprocess, optionally detect sky, align, then adjust the
// calibration. The index is appended to every module name so that two rounds on one engine stay
// apart, as in "Alignment0" and "Alignment1"; an empty index gives the plain name.
void addAlignmentPass(Chain& chain, const Request& r, const std::string& index, bool fullDepth, bool sky, bool c) {
    const bool v = r.visualize, o = r.hasOutput;
    chain.add<ORVStereoAlignPreProcessModule>(false, false, false, "Preprocessor_for_alignment" + index, fullDepth, 0,
                                              fullDepth ? 1 : 2);
    if (sky)
        chain.add<ORV_SkyDetection_DNN_Module>(false, o, c, "Sky_detector_for_alignment" + index, r.skyModelPath, 1, 0,
                                               true, SKY_KIND);
    // The adjuster here gets an empty path and true, where the one near the head of a chain gets
    // r.adjPath and false. It comes directly after the alignment module of the same index.
    chain.add<ORV_Alignment_Module>(v, o, c, "Alignment" + index, "", true, 0)
        .add<ORV_CalibrationAdjuster_Module>(v, false, c, "Calibration_adjustment" + index, "", true);
}

// Two alignment rounds always run before the photo depth core. Unlike addAlignmentPass, this loop
// turns clean-up on for sky, alignment and adjustment and leaves the sky detector in both rounds.
// No adjuster reads r.adjPath in this chain.
bool setupPhotoAlignmentAndDepth(ORVStereoEngine& engine, const Request& r) {
    if (!pathsGiven(r))
        return false;
    Chain chain(engine);
    addReader(chain, r, true, false);
    addContent(chain, r, ORVReadMode::Sequential, true, -1);
    chain.add<ORV_RawInputFilter_Module>(false, false, true, "Raw_input_filter");
    for (int i = 0; i < 2; ++i) {
        const std::string index = std::to_string(i);
        chain.add<ORVStereoAlignPreProcessModule>(false, false, false, "Preprocessor_for_alignment" + index, true, 0, 1)
            .add<ORV_SkyDetection_DNN_Module>(false, r.hasOutput, true, "Sky_detector_for_alignment" + index,
                                              r.skyModelPath, 1, 0, true, SKY_KIND)
            .add<ORV_Alignment_Module>(r.visualize, r.hasOutput, true, "Alignment" + index, "", true, 0)
            .add<ORV_CalibrationAdjuster_Module>(r.visualize, false, true, "Calibration_adjustment" + index, "", true);
    }
    // As in setupPhotoMode, the head must have succeeded before the core is added.
    return chain.ok() && setupCorePhotoDepth(engine, r, false, true);
}

// The depth core after the alignment passes of the video chains.
void addVideoDepthCore(Chain& chain, const Request& r, bool fullDepth, bool optimizer) {
    // b also serves as the clean-up flag of the preprocessor, the sky detector and the final
    // stage, so only the full-depth chains clean up there.
    const bool v = r.visualize, o = r.hasOutput, b = fullDepth;
    chain
        .add<ORVStereoPreProcessModule>(v, o, b, "Preprocessor", Flags{true, !b, false}, Flags{true, false, false},
                                        Flags{true, false, false}, false, false)
        .add<ORV_SkyDetection_DNN_Module>(v, o, b, "Sky_detector", r.skyModelPath, b ? 0 : 1, 0, true, SKY_KIND)
        .add<ORV_SGBM_Module>(v, o, false, "SGBM_quarter", 0, 0, MAX_DISPARITY)
        .add<ORV_Filter_Module>(v, o, false, "Filtering_quarter", 0, 0);
    // The two variants part here. Without full depth there is one SGBM and filter pass followed by
    // temporal smoothing. With full depth there is no smoothing but a second SGBM and filter pass,
    // preceded by the rectification optimizer if asked for; optimizer has no effect when fullDepth
    // is false.
    if (!b)
        chain.add<ORV_TemporalSmooth_Module>(v, o, false, "temporal_smoothing");
    if (b && optimizer)
        chain.add<ORV_Rectification_Optimizer_Module>(v, o, false, "Rectification_optimization");
    if (b)
        chain.add<ORV_SGBM_Module>(v, o, false, "SGBM_quarter_second_iter", 0, 0, MAX_DISPARITY)
            .add<ORV_Filter_Module>(v, o, false, "Filtering_quarter_second_iter", 0, 0);
    chain.add<ORV_DisparityToDepth_Module>(v, o, false, "disparity_to_depth", 0)
        .add<ORVStereoPostProcessingModule>(v, o, b, "final", 0);
}

bool setupVideoAlignmentAndDepth(ORVStereoEngine& engine, const Request& r, bool fullDepth, bool singlePass) {
    // Warms the pool with the blocks the first frames take.
    ORVCommonData* record = engine.outputData();
    // All three are alive at the same time, so the pool must supply three separate blocks and
    // cannot hand out one block three times. They are one-row, one-byte matrices, so the column
    // counts are sizes in bytes.
    PooledMat warm[3];
    // An engine without an output record skips the warm-up and the setup goes on.
    if (record != nullptr) {
        const int columns[3] = {6330256, 4436000, 2600000};
        for (int i = 0; i < 3; ++i)
            createPooledMatOfSize(warm[i], record->m_bufferPool, cv::Size(columns[i], 1), CV_8UC1);
    }
    if (!pathsGiven(r))
        return false;
    Chain chain(engine);
    addReader(chain, r, false, false);
    // Applies r.adjPath ahead of the alignment rounds and has its own name, so it cannot clash
    // with the "Calibration_adjustment" modules those rounds add.
    chain.add<ORV_CalibrationAdjuster_Module>(r.visualize, false, false, "Calibration_adj_based_adjustment", r.adjPath,
                                              false);
    addContent(chain, r, fullDepth ? ORVReadMode::Specific : ORVReadMode::Sequential, false, r.frameArgument);
    chain.add<ORV_RawInputFilter_Module>(false, false, false, "Raw_input_filter");
    // fullDepth without singlePass gives 2 rounds, and the other combinations give 1. Thus
    // setup5210 aligns twice, while setup5200 and setup5220 align once.
    const int passes = fullDepth && !singlePass ? 2 : 1;
    for (int i = 0; i < passes; ++i)
        addAlignmentPass(chain, r, std::to_string(i), fullDepth, fullDepth, false);
    // singlePass also drops the rectification optimizer, so setup5220 runs its second SGBM pass
    // without one.
    addVideoDepthCore(chain, r, fullDepth, !singlePass);
    if (!chain.ok())
        return false;
    chain.set(Engine::ALL_MODULES, StereoParams::InputImgRescale, 4.0);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 0.0);
    if (fullDepth) {
        // Order matters: the setting for all modules comes first and the named one then overrides
        // it, leaving 1 for "SGBM_quarter" and 0 for the second iteration. Swapped, both would end
        // at 1.
        chain.set(Engine::ALL_MODULES, StereoParams::RobustSGBMEnable, 1.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::RobustSGBMEnable, 0.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::EnableTemporalStabilization, 1.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::TemporalStabilizationWeight, 5.0);
    }
    return true;
}

// Differs from setupVideoAlignmentAndDepth in that it throws on missing paths, aligns once under
// unindexed names, never adds the optimizer and sets no parameters. The caller applies those
// afterwards.
bool setupVideoAlignmentAndDepthSolvane(ORVStereoEngine& engine, const Request& r, bool fullDepth) {
    requirePaths(r);
    Chain chain(engine);
    addReader(chain, r, false, false);
    chain.add<ORV_CalibrationAdjuster_Module>(r.visualize, false, false, "Calibration_adj_based_adjustment", r.adjPath,
                                              false);
    addContent(chain, r, fullDepth ? ORVReadMode::Specific : ORVReadMode::Sequential, false, r.frameArgument);
    chain.add<ORV_RawInputFilter_Module>(false, false, false, "Raw_input_filter");
    addAlignmentPass(chain, r, "", fullDepth, fullDepth, false);
    addVideoDepthCore(chain, r, fullDepth, false);
    return chain.ok();
}

// fullDepth must have the same value as in the setup call before it, because the second-iteration
// modules named below are registered only in the full-depth chain.
void setupVideoAlignmentAndDepthParametersSolvane(ORVStereoEngine& engine, bool fullDepth) {
    Chain chain(engine);
    setupCommonSolvaneOfflineDepthParameters(chain);
    chain.set(Engine::ALL_MODULES, StereoParams::NNInterpEnable, 0.0);
    chain.set(Engine::ALL_MODULES, StereoParams::GhostingReductionEnable, 1.0);
    if (fullDepth) {
        chain.set("SGBM_quarter", StereoParams::RobustSGBMEnable, 1.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::RobustSGBMEnable, 0.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::EnableTemporalStabilization, 1.0);
        chain.set("SGBM_quarter_second_iter", StereoParams::TemporalStabilizationWeight, 5.0);
        // Full depth asks for speed in the raw input filter alone, while the lighter chain asks
        // for it in all modules. The filter compares the value with 0.5, so 1.0 is enough to
        // choose its box filter.
        chain.set("Raw_input_filter", StereoParams::PreferSpeedEnable, 1.0);
    } else {
        chain.set(Engine::ALL_MODULES, StereoParams::PreferSpeedEnable, 1.0);
    }
    STEREO_LOG(logDEBUG1) << "Done setting default mode parameters";
}

// These wrappers bind the two switches so that each mode gets a function of the signature that
// installModeChainSetup takes. The flags are fullDepth, then singlePass.
bool setup5200(ORVStereoEngine& e, const Request& r) { return setupVideoAlignmentAndDepth(e, r, false, false); }
bool setup5210(ORVStereoEngine& e, const Request& r) { return setupVideoAlignmentAndDepth(e, r, true, false); }
bool setup5220(ORVStereoEngine& e, const Request& r) { return setupVideoAlignmentAndDepth(e, r, true, true); }
// Parameters follow only a successful registration. An exception from the path check passes
// straight through to the caller.
bool setup5010(ORVStereoEngine& e, const Request& r) {
    if (!setupVideoAlignmentSolvane(e, r))
        return false;
    setupVideoAlignmentSolvaneParameters(e);
    return true;
}
bool setup5205(ORVStereoEngine& e, const Request& r) {
    if (!setupVideoAlignmentAndDepthSolvane(e, r, false))
        return false;
    setupVideoAlignmentAndDepthParametersSolvane(e, false);
    return true;
}
// The same true goes to both calls, which keeps the named parameters in step with the registered
// modules.
bool setup5230(ORVStereoEngine& e, const Request& r) {
    if (!setupVideoAlignmentAndDepthSolvane(e, r, true))
        return false;
    setupVideoAlignmentAndDepthParametersSolvane(e, true);
    return true;
}

// Adds a single module to whatever the engine already holds, so it needs no Chain; the engine's
// own result is returned.
bool setupMeshProducerModule(ORVStereoEngine& engine, const Request& r) {
    return engine.RegisterModule(std::make_unique<ORV_Mesh_Producer_Module>("ORV_Mesh_Producer", r.manualInput),
                                 r.visualize, r.hasOutput, false);
}

}  // namespace

// The setup functions are local to this file, so these calls are the way other code reaches them.
// A mode has no chain from here until this has run, which is why it belongs to program start-up.
// Only function pointers are stored, and no engine or module is created yet.
void registerStereoPipelines() {
    installMeshProducerSetup(setupMeshProducerModule);
    for (const int mode : {VideoDepth, VideoDepthFull, VideoDepthAlt})
        installModeChainSetup(mode, SetupVideoMode);
    for (const int mode : {PhotoDepth, PhotoDepthFull, PhotoDepthAlt})
        installModeChainSetup(mode, setupPhotoMode);
    installModeChainSetup(VideoAlignment, setupVideoAlignment);
    installModeChainSetup(VideoAlignmentSolvane, setup5010);
    installModeChainSetup(VideoAlignmentAndDepth, setup5200);
    installModeChainSetup(VideoAlignmentAndDepthLenticular, setup5210);
    installModeChainSetup(VideoAlignmentAndDepthKeyFrames, setup5220);
    installModeChainSetup(VideoAlignmentAndDepthSolvane, setup5205);
    installModeChainSetup(VideoAlignmentAndDepthSolvaneLenticular, setup5230);
    installModeChainSetup(PhotoAlignmentAndDepth, setupPhotoAlignmentAndDepth);
}

}  // namespace ORV_STEREO

namespace BV::StartUp {

// pellincv_pipelines's initialiser, called by the start-up of every program that links it.
void initialiseStereoPipelines() { ORV_STEREO::registerStereoPipelines(); }

}  // namespace BV::StartUp
