/*
 * Puts one object in front of a depth engine and the data record its modules work on. Initialize
 * builds both and has the chain for the chosen mode set up the modules; SetInput and ProcessFrame
 * then drive a frame, and GetFrame and GetValue read the results from the record. SetValue passes
 * settings to the modules, apart from the thread count. A null m_pEngine means not initialised,
 * and the mutex guards that pointer. Release takes the engine down before the record, because the
 * engine works on the record through plain pointers.
 */
#include "src/PellinCV/Depth/ORVStereo.h"

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModeChains.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <cstring>

namespace ORV_STEREO {
namespace {

constexpr const char* PROCESS_CALLED =
    "---------------------------------------------------------------------------------------------- ORVProcessFrame "
    "called --------------------";
constexpr const char* PROCESS_DONE =
    "------------------------------------------------------------------------------------------------ ORVProcessFrame "
    "done --------------------";

// SetValue codes forwarded as one parameter to every module.
constexpr std::pair<int, int> FORWARDED_VALUES[] = {
    {LeftDepthEnable, StereoParams::LeftDepthEnable},
    {RightDepthEnable, StereoParams::RightDepthEnable},
    {UpscaledDepthOutEnable, StereoParams::UpscaledDepthOutEnable},
    {SeparableDistortionEnable, StereoParams::SeparableDistortionEnable},
    {NNInterpEnable, StereoParams::NNInterpEnable},
    {OutputOrigResRGBEnable, StereoParams::OutputOrigResRGBEnable},
    {OutputConfidenceEnable, StereoParams::OutputConfidenceEnable},
    {EnableTemporalStabilization, StereoParams::EnableTemporalStabilization},
    {TemporalStabilizationWeight, StereoParams::TemporalStabilizationWeight},
    {EnableTemporalFiltering, StereoParams::EnableTemporalFiltering},
    {TemporalFilteringLevel, StereoParams::TemporalFilteringLevel},
    {Enable30Fps, StereoParams::Enable30Fps},
    {RectifiedWidth, StereoParams::RectifiedWidth},
    {ZoomRatio, StereoParams::ZoomRatio},
    {RGBNonFiltOutputEnable, StereoParams::RGBNonFiltOutputEnable},
    {KeyFrameSkip, StereoParams::KeyFrameSkip},
    {KeyFrameStart, StereoParams::KeyFrameStart},
    {AlignmentBootstrapLenCounter, StereoParams::AlignmentBootstrapLenCounter},
    {AlignmentFrameSkipInFastMode, StereoParams::AlignmentFrameSkipInFastMode},
    {MeshMaxZ, StereoParams::MeshMaxZ},
    {MeshTargetPixMovement, StereoParams::MeshTargetPixMovement},
    {SetFocusRegionFraction, StereoParams::SetFocusRegionFraction},
    {MeshExperimentNumber, StereoParams::MeshExperimentNumber},
    {DevModeEnable, StereoParams::DevModeEnable},
};

// Hands out a pointer into the image, not a copy, so it stays valid only as long as the Mat keeps
// that buffer. An empty image gives a null pointer and sizes of 0.
void writeImage(const cv::Mat& image, void*& data, std::int32_t& width, std::int32_t& height, std::int32_t& step,
                std::int32_t& typeCode) {
    data = image.data;
    width = image.cols;
    height = image.rows;
    step = static_cast<std::int32_t>(image.step[0]);
    typeCode = image.type();
}

// Describes the vector as an image one column wide with a row per item, so 500 items give width 1
// and height 500. On an empty vector the pointer is nulled and the sizes are left as they were.
template <typename T>
bool writeVector(const std::vector<T>& items, int elementType, void*& data, std::int32_t& width, std::int32_t& height,
                 std::int32_t& step, std::int32_t& typeCode) {
    if (items.empty()) {
        data = nullptr;
        return false;
    }
    // The caller gets the vector's own storage, which becomes invalid when the vector reallocates.
    data = const_cast<T*>(items.data());
    width = 1;
    height = static_cast<std::int32_t>(items.size());
    step = static_cast<std::int32_t>(sizeof(T));
    typeCode = elementType;
    return true;
}

// "x.clb" names "x.ADJ"; a path of fewer than three characters names none.
std::string adjustmentPathFor(const std::string& inputPath) {
    // The last three characters are replaced whatever they are, so the path is expected to end in
    // a three-letter extension. The length test keeps the subtraction below from wrapping around.
    if (inputPath.size() < 3) {
        return {};
    }
    return inputPath.substr(0, inputPath.size() - 3) + "ADJ";
}

}  // namespace

ORVStereo::ORVStereo() = default;

// Does nothing further if Release has already been called, since the engine pointer is null by
// then.
ORVStereo::~ORVStereo() { Release(); }

// The callback is held in a static member, so it is shared by all objects of this class and can be
// set before Initialize.
void ORVStereo::SetCustomLogFunc(void (*callback)(const char*)) { Output2FILE::m_CustomCB.store(callback); }

// Returns a copy of the shared pointer, made under the lock. A caller that keeps it holds the
// engine object alive even if Release clears the member at the same moment.
std::shared_ptr<ORVStereoEngine> ORVStereo::currentEngine() const {
    const std::lock_guard<std::mutex> lock(m_engineMutex);
    return m_pEngine;
}

bool ORVStereo::Initialize(bool manualInput, StereoMode mode, const std::string& serialOrInputPath,
                           const std::string& videoName, bool produceMesh, const std::string& outputPath,
                           bool visualize, bool writeVideoFiles, const std::string& calibrationPath,
                           const std::string& skyModelPath, const std::string& metadataPath, const std::string& adjPath,
                           const std::uint8_t* calibrationBytes, std::int32_t calibrationByteCount,
                           const ORVIMUFrame* imuFrames, std::int32_t imuFrameCount, std::int32_t frameArgument,
                           ORVSkyDNNType skyDNNType) {
    // A second Initialize is refused before anything is changed; Release has to come first.
    if (currentEngine()) {
        return false;
    }
    m_mode = mode;
    m_serialOrInputPath = serialOrInputPath;
    m_videoName = videoName;
    m_bProduceMesh = produceMesh;
    m_outputPath = outputPath;
    m_bVisualize = visualize;
    m_bWriteVideoFiles = writeVideoFiles;
    m_calibrationPath = calibrationPath;
    m_skyModelPath = skyModelPath;
    m_bManualInput = manualInput;
    m_metadataPath = metadataPath;
    m_adjPath = adjPath;
    m_skyDNNType = skyDNNType;
    // Lets the first ProcessFrame with index 0 count as a change of frame, so that the index is
    // sent to the modules.
    m_lastFrameIndex = -1;
    // The path is derived only for file input and only if the caller gave none; with manual input
    // the same string is a serial, not a path.
    if (m_adjPath.empty() && !m_serialOrInputPath.empty() && !m_bManualInput) {
        m_adjPath = adjustmentPathFor(m_serialOrInputPath);
    }

    StereoLog::ReportingLevel().store(Stereo::INITIAL_REPORTING_LEVEL);
    // Reopens the log before the first message below, closing a file that an earlier run may have
    // left in m_logFile.
    Output2FILE::CloseLogFile(m_logFile);
    m_logFile = Output2FILE::OpenLogFile(Stereo::LOG_FILE);
    STEREO_LOG(logDEBUG1) << "Stereo SDK version=" << Stereo::VERSION;
    STEREO_LOG(logDEBUG1) << "Using OpenCV version="
                          << "3.1.0";
    STEREO_LOG(logDEBUG1) << "Using default of " << ORVMultiThreadingManager::m_numThreads.load() << " OpenCV threads";
    STEREO_LOG(logDEBUG1) << "Not using AVX2";
    STEREO_LOG(logDEBUG1) << "*********************Initializing ****************************";
    STEREO_LOG(logDEBUG1) << "m_mode=" << static_cast<int>(m_mode);
    STEREO_LOG(logDEBUG1) << "bManualInput=" << (m_bManualInput ? 1 : 0);
    if (m_bManualInput) {
        STEREO_LOG(logDEBUG1) << "serial=" << m_serialOrInputPath;
    } else {
        STEREO_LOG(logDEBUG1) << "offlinePath=" << m_serialOrInputPath;
    }
    STEREO_LOG(logDEBUG1) << "video name=" << m_videoName;
    STEREO_LOG(logDEBUG1) << "outputPath=" << m_outputPath;
    STEREO_LOG(logDEBUG1) << "bProduceMesh=" << (m_bProduceMesh ? 1 : 0);
    STEREO_LOG(logDEBUG1) << "visualize=" << (m_bVisualize ? 1 : 0);
    STEREO_LOG(logDEBUG1) << "writeVideoFiles=" << (m_bWriteVideoFiles ? 1 : 0);

    // OpenCV keeps one generator per thread, so this makes random draws on the calling thread
    // start from the same state after each Initialize. Draws on other threads are not affected.
    cv::theRNG().state = static_cast<std::uint64_t>(Stereo::RNG_SEED);
    STEREO_LOG(logDEBUG1) << "Set OpenCV seed =" << Stereo::RNG_SEED;

    // The engine receives plain pointers to the record and does not own it, so the record has to
    // be created first and destroyed last.
    m_pData = std::make_unique<ORVCommonStereoData>();
    auto engine = std::make_shared<ORVStereoEngine>(m_pData.get(), m_pData.get());
    {
        // From here on currentEngine returns the new engine, and calls that test for it stop being
        // refused.
        const std::lock_guard<std::mutex> lock(m_engineMutex);
        m_pEngine = engine;
    }
    m_pData->Reset();

    const ORVModeChain* chain = findModeChain(m_mode);
    if (chain == nullptr) {
        throwUnsupportedMode(m_mode);
    }
    ORVChainRequest request;
    request.mode = m_mode;
    request.manualInput = m_bManualInput;
    request.visualize = m_bVisualize;
    request.hasOutput = !m_outputPath.empty();
    request.serialOrInputPath = m_serialOrInputPath;
    request.videoName = m_videoName;
    request.calibrationPath = m_calibrationPath;
    request.skyModelPath = m_skyModelPath;
    request.metadataPath = m_metadataPath;
    request.adjPath = m_adjPath;
    // Byte and frame arrays are passed on as plain pointers with their counts, so the caller has
    // to keep them in place at least until Initialize returns.
    request.calibrationBytes = calibrationBytes;
    request.calibrationByteCount = calibrationByteCount;
    request.imuFrames = imuFrames;
    request.imuFrameCount = imuFrameCount;
    request.frameArgument = frameArgument;

    // Undoes the publication of the engine, so that later calls see an uninitialised object and
    // Initialize can be tried again. The record is left in place because the local pointer still
    // holds the engine until the function returns; the next Initialize replaces it.
    const auto abandon = [this] {
        const std::lock_guard<std::mutex> lock(m_engineMutex);
        m_pEngine.reset();
        return false;
    };
    if (!chain->setup(*engine, request)) {
        return abandon();
    }
    if (chain->singleShot) {
        engine->setReleaseModulesAfterRun(true);
    }
    // The mesh producer is added after the mode's own modules. MeshOnly asks for it even if
    // produceMesh is false; in other modes without produceMesh the setup is not called at all.
    if ((m_bProduceMesh || m_mode == MeshOnly) && !setupMeshProducer(*engine, request)) {
        return abandon();
    }
    return true;
}

bool ORVStereo::SetInput(const void* input) {
    if (!currentEngine()) {
        return false;
    }
    // Only the address is stored, so the input has to remain valid and unchanged while
    // ProcessFrame works on it.
    m_pData->m_pInput = input;
    return true;
}

bool ORVStereo::ProcessFrame(std::int32_t frameIndex) {
    // The local pointer keeps the engine object in existence for the whole pass, even if Release
    // is called from another thread meanwhile.
    const std::shared_ptr<ORVStereoEngine> engine = currentEngine();
    if (!engine) {
        return false;
    }
    STEREO_LOG(logDEBUG1) << PROCESS_CALLED;
    // The index is sent only when it differs from the last one: calls with 5, 5, 6 send 5 and 6,
    // and the second call runs again on the same index. It goes out before Run so that the modules
    // have it during the pass.
    if (frameIndex != m_lastFrameIndex) {
        const double value = frameIndex;
        engine->SetParameter(Engine::ALL_MODULES, StereoParams::NextFrameInd, &value);
        m_lastFrameIndex = frameIndex;
    }
    const bool result = engine->Run();
    STEREO_LOG(logDEBUG1) << PROCESS_DONE;
    return result;
}

// Copies no pixels: the pointers lead into the shared record, so they hold until a later pass
// rewrites or reallocates that buffer, or until Release destroys the record. A caller who needs
// the data for longer has to copy it. An unknown type returns false and leaves the outputs as they
// were.
bool ORVStereo::GetFrame(FrameType type, void*& data, std::int32_t& width, std::int32_t& height, std::int32_t& step,
                         std::int32_t& typeCode) const {
    if (!currentEngine()) {
        return false;
    }
    const ORVCommonStereoData& d = *m_pData;
    // Succeeds even if the image has not been produced yet, so for these types the caller has to
    // test data for null and not rely on the return value.
    const auto image = [&](const cv::Mat& m) {
        writeImage(m, data, width, height, step, typeCode);
        return true;
    };
    // Unlike the plain case, an empty image is reported as false, and data keeps its earlier
    // value.
    const auto imageWithData = [&](const cv::Mat& m) {
        if (m.data == nullptr || m.total() == 0) {
            return false;
        }
        return image(m);
    };
    // The masks may hold pixels of an earlier pass, so the flag and not the image decides whether
    // they are handed out. On refusal data is nulled and the sizes are left alone.
    const auto skyMask = [&](const cv::Mat& m) {
        if (!d.m_bSkyMasksValid) {
            data = nullptr;
            return false;
        }
        return image(m);
    };
    // Nine values are described as a 3 x 3 matrix stored row by row, with a step of 12 bytes;
    // another count becomes a single row of that many floats.
    const auto floats = [&](const float* values, int count) {
        data = const_cast<float*>(values);
        width = count == 9 ? 3 : count;
        height = count == 9 ? 3 : 1;
        step = static_cast<std::int32_t>((count == 9 ? 3 : count) * sizeof(float));
        typeCode = CV_32FC1;
        return true;
    };
    // Switching on the integer lets a code outside the enumeration reach the default branch.
    switch (static_cast<int>(type)) {
        case LeftImage: return image(d.m_leftPyramid[0]);
        case RightImage: return image(d.m_rightPyramid[0]);
        case LeftRectified: return image(d.m_leftRectified);
        case RightRectified: return image(d.m_rightRectified);
        case LeftRectifiedUnfiltered: return image(d.m_leftUnfiltered);
        case RightRectifiedUnfiltered: return image(d.m_rightUnfiltered);
        case LeftDepth: return image(d.m_leftDepthOut);
        case RightDepth: return image(d.m_rightDepthOut);
        case LeftConfidence: return image(d.m_leftConfidence[0]);
        case RightConfidence: return image(d.m_rightConfidence[0]);
        case LeftDisparity: return image(d.m_leftDisparity[0]);
        case RightDisparity: return image(d.m_rightDisparity[0]);
        case LeftSkyMask: return skyMask(d.m_leftSkyMask[0]);
        case RightSkyMask: return skyMask(d.m_rightSkyMask[0]);
        case LeftRectificationHomography: return floats(d.m_leftHomography.val, 9);
        case RightRectificationHomography: return floats(d.m_rightHomography.val, 9);
        // Sets 2 and 3 are the ones that ComputeDirectRectification evaluates for the left and the
        // right image.
        case LeftAlignmentPolynomial: return floats(d.m_alignmentModel.polyCoeffs[2], AlignmentModel::COEFFICIENTS);
        case RightAlignmentPolynomial: return floats(d.m_alignmentModel.polyCoeffs[3], AlignmentModel::COEFFICIENTS);
        case LeftRectificationLUT: return image(d.m_rectLUT.left);
        case RightRectificationLUT: return image(d.m_rectLUT.right);
        case LeftInverseLUT: return imageWithData(d.m_inverseLUT.left);
        case RightInverseLUT: return imageWithData(d.m_inverseLUT.right);
        case MeshBackTexture: return imageWithData(d.m_meshBackTexture);
        case MeshVertices: return writeVector(d.m_meshVertices, CV_32FC3, data, width, height, step, typeCode);
        case MeshTexCoords: return writeVector(d.m_meshTexCoords, CV_32FC2, data, width, height, step, typeCode);
        case MeshTriangles: return writeVector(d.m_meshTriangles, CV_32SC3, data, width, height, step, typeCode);
        case BackMeshVertices: return writeVector(d.m_backMeshVertices, CV_32FC3, data, width, height, step, typeCode);
        case BackMeshTexCoords:
            return writeVector(d.m_backMeshTexCoords, CV_32FC2, data, width, height, step, typeCode);
        case BackMeshTriangles:
            return writeVector(d.m_backMeshTriangles, CV_32SC3, data, width, height, step, typeCode);
        default: return false;
    }
}

bool ORVStereo::GetValue(ValueType type, double& value) const {
    if (!currentEngine()) {
        return false;
    }
    const ORVCommonStereoData& d = *m_pData;
    // The flag selects which of the two calibration sets answers for focal length, width and
    // height; the three offsets have to be switched together, or a focal length would be paired
    // with the other camera's size.
    const bool set1 = d.m_bRightPrimary;
    const auto calibration = [&](std::size_t offset) { return d.calibrationFloat(offset); };
    const std::size_t camera = set1 ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA;
    const std::size_t widthAt = set1 ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH;
    const std::size_t heightAt = set1 ? CalibrationBlock::SET1_HEIGHT : CalibrationBlock::SET0_HEIGHT;
    const int code = static_cast<int>(type);

    // The value is written even when the result is false, so the caller has to check the result:
    // NaN and the calibration's own invalid marker both count as absent.
    const auto factory = [&](std::size_t offset) {
        const float v = calibration(offset);
        value = v;
        return !std::isnan(v) && v != calibration(CalibrationBlock::INVALID_MARKER);
    };
    // These codes are ten apart while the values are consecutive 4-byte floats:
    // FactoryCalibration0 + 20 reads at EXTRA_VALUES + 8. The modulo test rejects codes in
    // between, which the division would otherwise round down to a neighbour's value.
    if (code >= FactoryCalibration0 && code <= FactoryCalibration5 && code % 10 == 0) {
        return factory(CalibrationBlock::EXTRA_VALUES + static_cast<std::size_t>(code - FactoryCalibration0) / 10 * 4);
    }
    // The same spacing, but counted from code 6 and read from a second block, as these values do
    // not follow the first ones.
    if (code >= FactoryCalibration6 && code <= FactoryCalibration8 && code % 10 == 0) {
        return factory(CalibrationBlock::EXTRA_VALUES_2 +
                       static_cast<std::size_t>(code - FactoryCalibration6) / 10 * 4);
    }
    // These codes are consecutive, so the difference is the array index itself.
    if (code >= RectLUTValue0 && code <= RectLUTValue3) {
        value = d.m_rectLUT.values[code - RectLUTValue0];
        return true;
    }
    if (code >= InverseLUTValue0 && code <= InverseLUTValue3) {
        value = d.m_inverseLUT.values[code - InverseLUTValue0];
        return true;
    }
    switch (code) {
        case CalibrationVersion: value = calibration(CalibrationBlock::VERSION); return true;
        case FocalLength: value = calibration(camera); return true;
        // Scales the focal length to the width of the depth image: 800 for a calibrated width of
        // 1280 becomes 400 at a depth width of 640. It needs a depth image, so until one exists
        // the value is -1 and the result false.
        case OutputFocalLength: {
            if (d.m_leftDepthOut.data == nullptr || d.m_leftDepthOut.total() == 0) {
                value = -1.0;
                return false;
            }
            value = calibration(camera) * static_cast<float>(d.m_leftDepthOut.cols) / calibration(widthAt);
            return true;
        }
        case Baseline: value = calibration(CalibrationBlock::BASELINE); return true;
        case ImageWidth: value = calibration(widthAt); return true;
        case ImageHeight: value = calibration(heightAt); return true;
        case FrameTimestamp: value = d.m_frameTimestampMs; return true;
        case FramePosition: value = d.m_framePosition; return true;
        case Mode: value = static_cast<int>(m_mode); return true;
        case AlignmentAngleX: value = d.m_alignmentModel.eulerAngles[0]; return true;
        case AlignmentAngleY: value = d.m_alignmentModel.eulerAngles[1]; return true;
        case AlignmentAngleZ: value = d.m_alignmentModel.eulerAngles[2]; return true;
        case DeviceAngleX: value = d.m_imuAngles[0]; return true;
        case DeviceAngleY: value = d.m_imuAngles[1]; return true;
        case DeviceAngleZ: value = d.m_imuAngles[2]; return true;
        case SkyMasksValid: value = d.m_bSkyMasksValid ? 1.0 : 0.0; return true;
        case AlignmentUpdated: value = d.m_bAlignmentUpdated ? 1.0 : 0.0; return true;
        // The offset counts bytes, so + 8 is the third float of the camera's entry, whose first is
        // the focal length. Both cases name their set directly and do not follow m_bRightPrimary.
        case RightPrincipalPointY: value = calibration(CalibrationBlock::SET1_CAMERA + 8); return true;
        case LeftPrincipalPointY: value = calibration(CalibrationBlock::SET0_CAMERA + 8); return true;
        case MeshRotationAngle: value = d.m_meshRotationAngle; return true;
        case MeshRotationX: value = d.m_meshRotationVector.x; return true;
        case MeshRotationY: value = d.m_meshRotationVector.y; return true;
        // Read from the process-wide setting and not from this object's record, so a change made
        // through another object shows here too.
        case NumThreads: value = ORVMultiThreadingManager::m_numThreads.load(); return true;
        default: return false;
    }
}

// Fetches the engine afresh, so a Release that came after the caller's own test gives false here.
// True means that the value was passed on, not that a module made use of it.
bool ORVStereo::forwardToModules(int id, double value) {
    const std::shared_ptr<ORVStereoEngine> engine = currentEngine();
    if (!engine) {
        return false;
    }
    engine->SetParameter(Engine::ALL_MODULES, id, &value);
    return true;
}

bool ORVStereo::SetValue(ValueType type, double value) {
    // Applies to the thread count as well, although that setting does not belong to the engine:
    // before Initialize nothing can be set.
    if (!currentEngine()) {
        return false;
    }
    const int code = static_cast<int>(type);
    if (code == NumThreads) {
        // Truncated toward zero to an int, which SetNumThreads limits to the supported
        // count; NaN and values beyond an int's range (whose conversion is undefined) are
        // kept inside it first.
        const double truncated = std::trunc(value);
        // Both limits are exact as doubles, so the comparisons below are exact too. 3.9 becomes 3,
        // -0.5 becomes 0, 1e12 becomes HIGHEST and NaN becomes MIN_THREADS.
        constexpr int LOWEST = std::numeric_limits<int>::min(), HIGHEST = std::numeric_limits<int>::max();
        const int count = std::isnan(truncated)                       ? ThreadCountLimits::MIN_THREADS
                          : truncated >= static_cast<double>(HIGHEST) ? HIGHEST
                          : truncated <= static_cast<double>(LOWEST)  ? LOWEST
                                                                      : static_cast<int>(truncated);
        ORVMultiThreadingManager::SetNumThreads(count);
        // Logs the count as requested, before the limit that SetNumThreads applies.
        STEREO_LOG(logDEBUG1) << "Set number of threads= " << count;
        return true;
    }
    // One switch that moves three settings. A value of 1 turns on nearest-neighbour interpolation,
    // turns off the confidence output and is then forwarded itself. A value of 0 turns the
    // interpolation off again but leaves confidence as it is, so a caller who wants it back has to
    // enable it separately.
    if (code == PreferSpeedEnable) {
        SetValue(NNInterpEnable, value);
        if (value != 0.0) {
            SetValue(OutputConfidenceEnable, 0.0);
        }
        return forwardToModules(StereoParams::PreferSpeedEnable, value);
    }
    // A code missing from the table, such as one that GetValue alone understands, ends in false
    // without reaching the modules.
    for (const auto& [valueCode, id] : FORWARDED_VALUES) {
        if (valueCode == code) {
            return forwardToModules(id, value);
        }
    }
    return false;
}

// Stops and destroys the engine, then the record. Pointers obtained from GetFrame are invalid
// afterwards, and Initialize may be called again.
bool ORVStereo::Release() {
    std::shared_ptr<ORVStereoEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(m_engineMutex);
        // Moving the pointer out under the lock leaves the member null, so of two simultaneous
        // calls one does the teardown and the other returns at once. The lock is not held during
        // the wait below, so other methods can still find out that the engine is gone.
        engine = std::move(m_pEngine);
    }
    // Nothing to release counts as success, which allows repeated calls and the call from the
    // destructor.
    if (!engine) {
        return true;
    }
    // Requested before the wait in Release, so that a running pass is told to stop before this
    // thread waits for it.
    engine->RequestAbort();
    // Waits for a running pass, then destroys the modules: nothing touches
    // the record afterwards, even if a pass still holds the engine.
    engine->Release();
    engine.reset();
    // Comes after the engine has let go of its modules, since they work on this record.
    m_pData.reset();
    STEREO_LOG(logDEBUG1) << "*********************All done ****************************";
    // Closed last, so that the message above still has its file.
    Output2FILE::CloseLogFile(m_logFile);
    return true;
}

bool ORVStereo::StartRecord(const std::string& path, std::int32_t frames) {
    (void)path;
    (void)frames;
    return false;
}

bool ORVStereo::IsRecording() { return false; }

bool ORVStereo::StopRecord() { return false; }

bool ORVStereo::SaveXML(const std::string& path) {
    (void)path;
    return false;
}

bool ORVStereo::InitializeByXML(bool flag, const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, const std::string& e, const std::string& f,
                                const std::string& g) {
    (void)flag, (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
    return false;
}

}  // namespace ORV_STEREO
