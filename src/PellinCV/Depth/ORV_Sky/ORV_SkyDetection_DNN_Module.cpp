/*
 * Finds sky in the stereo pair with a segmentation network and writes one 8-bit mask per image
 * into the shared frame data. ProcessFrame first decides whether the frame is worth the work,
 * loads the network on first need, then runs DetectSkies at the detection level and carries the
 * masks to the output level. DetectSkies can refine the raw labels through a local outlier test, a
 * ground polygon and guided filtering. The right mask comes from its own detection or is inferred
 * from the left one by comparing signatures. Long runs without sky lower the detection rate until
 * sky is found again.
 */
#include "src/PellinCV/Depth/ORV_Sky/ORV_SkyDetection_DNN_Module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <stdexcept>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVGeometryUtils.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"
#include "src/ZavaVid/ModelDescriptions.h"
#include "src/ZavaVid/ModelManager.h"

namespace ORV_STEREO {

using namespace SkyDetection;

namespace {

bool emptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0; }

// A mask that already fits keeps its buffer and old pixels, while a new one starts with undefined
// values, so callers have to write what they rely on.
void ensureMask(cv::Mat& mask, const cv::Size& size, int type) {
    if (mask.empty() || mask.size() != size || mask.type() != type || mask.dims != 2)
        mask.create(size, type);
}

// The default border value counts as infinitely high in an erosion, so pixels outside the image
// never win the minimum and sky touching the frame edge is not eaten away from there.
void erode3x3(cv::Mat& image) {
    cv::erode(image, image, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

// The network of kind 0: the quantized file through the model manager, which is asked for
// the HEXAGON back end and, where that back end is missing, loads the file on its own
// engine.
std::unique_ptr<ZavaVid::ZavaVid> loadQuantizedNetwork(const std::string& path, cv::Size size) {
    OE::SystemFileFactory files("");
    std::unique_ptr<OE::File> file = files.CreateFile(path);
    if (!file)
        throw std::runtime_error("Could not create sky-segmentation model file");
    ZavaVid::ModelManager manager(QUANTIZED_MODEL_FOLDER);
    ZavaVid::ModelParams description;
    // The output name here has to agree with the one loadModel hands to CnnModelZavaVid for this
    // network.
    ZavaVid::makeSingleInputDnnModel(description, {size.width, size.height, 3, 1}, "data", {"output_0"});
    ZavaVid::Options options;
    options.scale = 1.0f;
    options.cacheDirectory = QUANTIZED_MODEL_FOLDER;
    auto loading = std::make_shared<ZavaVid::ModelManager::LoadingParams>();
    ZavaVid::makeDnnModelConfig(*loading, description, ZavaVid::Backend::DarIDO,
                                ZavaVid::makeModelSourceFromStream(file->OpenStream()), options,
                                ZavaVid::Backend::HEXAGON, ZavaVid::ModelManager::LoadAndWarmUp);
    std::future<ZavaVid::ModelManager::LoadResult> future = manager.LoadModel(loading, false);
    std::unique_ptr<ZavaVid::ZavaVid> model = ZavaVid::futureGetModel(future);
    if (!model)
        throw std::runtime_error("The sky-segmentation model loaded without an instance");
    STEREO_LOG(logDEBUG1) << "Sky-segmentation loaded model backend type = "
                          << ZavaVid::Backend::ToString(model->GetBackend());
    return model;
}

// The segmentation model of either kind read from its file.
std::unique_ptr<seg::CnnModel> loadModel(const std::string& path, ORVSkyDNNType kind, cv::Size size, int side) {
    // Both kinds share these options, and `side` reaches them through input_size; `size` is used
    // only to describe the quantized network's input. Any kind other than SkyDNNEnet takes the
    // quantized path, which is why InitModel rejects unknown kinds beforehand.
    seg::CnnModel::Options options;
    options.bilinear_upsample = true;
    options.preprocessing_type = seg::CnnModel::MeanSubtraction;
    options.image_mean = cv::Scalar(127, 127, 127, 0);
    options.input_size = side;
    options.input_size_factor = 8;
    options.image_scale = 1.0f;
    if (kind == SkyDNNEnet)
        return std::make_unique<seg::CnnModelZavaVid>(path, options, ZavaVid::Backend::DarIDO, "image", "prob");
    return std::make_unique<seg::CnnModelZavaVid>(loadQuantizedNetwork(path, size), options, "output_0");
}

}  // namespace

// Rows per stripe are rounded up so that the stripes cover the whole image: 10 rows in 4 stripes
// give 3 rows each, and the last stripe is cut to row 9 alone. At least one stripe is assumed,
// which keeps the division valid.
ComputeMahalanobisParallel::ComputeMahalanobisParallel(int stripes, cv::Mat& score, const cv::Mat& mean,
                                                       const cv::Mat& meanOfSquares, cv::Mat& mask, float threshold)
    : m_stripes(std::max(stripes, 1)),
      m_rowsPerStripe(static_cast<int>(std::ceil(score.rows / static_cast<double>(m_stripes)))),
      m_score(score),
      m_mean(mean),
      m_meanOfSquares(meanOfSquares),
      m_mask(mask),
      m_threshold(threshold) {}

// Clears mask pixels whose score lies far below its neighbourhood, then overwrites the score with
// the mask as 0 or 255. Stripes touch separate rows and a pixel reads only its own score, so this
// needs no locking. Both means must be complete before it starts.
void ComputeMahalanobisParallel::operator()(const cv::Range& range) const {
    const int first = std::clamp(range.start * m_rowsPerStripe, 0, m_score.rows);
    const int last = std::clamp(range.end * m_rowsPerStripe, 0, m_score.rows);
    const float bound = m_threshold * m_threshold;
    for (int y = first; y < last; ++y) {
        float* score = m_score.ptr<float>(y);
        const float* m = m_mean.ptr<float>(y);
        const float* q = m_meanOfSquares.ptr<float>(y);
        std::uint8_t* mask = m_mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < m_score.cols; ++x) {
            // Variance is the mean of squares minus the squared mean. With mean 0.8 and mean of
            // squares 0.65 it is 0.01; a score of 0.5 gives 0.09 / 0.01 = 9, which a threshold of
            // 2 (bound 4) clears. Comparing squares saves the root.
            const float v = q[x] - m[x] * m[x];
            const float d = score[x] - m[x];
            // The floor of 0.001 keeps flat areas, where the variance is near zero or slightly
            // negative from rounding, out of the division. Scores above the mean are never
            // cleared.
            if (v > 0.001f && d < 0.0f && d * d / v > bound)
                mask[x] = 0;
            score[x] = static_cast<float>(mask[x]);
        }
    }
}

ORV_SkyDetection_DNN_Module::ORV_SkyDetection_DNN_Module(std::string name, const std::string& modelFolder,
                                                         int detectionLevel, int outputLevel, bool postProcessingEnable,
                                                         ORVSkyDNNType skyDnnType)
    : ORVModule(std::move(name)),
      m_skyDnnType(skyDnnType),
      m_detectionLevel(detectionLevel),
      m_outputLevel(outputLevel),
      m_postProcessingEnable(postProcessingEnable),
      m_factory(loadModel) {
    // Both levels index the per-level arrays of the frame data, so a bad one is refused before any
    // frame arrives.
    if (detectionLevel < 0 || detectionLevel >= FrameRecord::LEVELS || outputLevel < 0 ||
        outputLevel >= FrameRecord::LEVELS)
        throw std::invalid_argument("sky detection levels outside 0..2");
    // A path to an existing file is used as it stands, whatever the kind. Otherwise the file name
    // is appended without a separator, so the folder or the constant has to supply it. The network
    // itself is not loaded until ProcessFrame needs it.
    if (isFile(modelFolder)) {
        m_modelPath = modelFolder;
    } else if (skyDnnType == SkyDNNQuantized) {
        m_modelPath = modelFolder + QUANTIZED_MODEL;
        STEREO_LOG(logDEBUG1) << "Using a quantized sky-segmentation model: " << m_modelPath;
    } else {
        m_modelPath = modelFolder + ENET_MODEL;
        STEREO_LOG(logDEBUG1) << "Using a non-quantized sky-segmentation model: " << m_modelPath;
    }
}

ORV_SkyDetection_DNN_Module::~ORV_SkyDetection_DNN_Module() = default;

// The value is read as a double and stored as a float, so callers must pass the address of a
// double. Unknown ids return true as well, without a log line and without reading the value.
bool ORV_SkyDetection_DNN_Module::SetParam(int id, const void* value) {
    float* field = nullptr;
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::PreferSpeedEnable: field = &preferSpeedEnable; break;
        case StereoParams::ComputeOnlyLeftSkyEnable: field = &computeOnlyLeftSkyEnable; break;
        case StereoParams::FullSkyDetectionSkip: field = &fullSkyDetectionSkip; break;
        default: return true;
    }
    *field = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, *field);
    return true;
}

// Chooses the network's input side and whether its outputs must be scaled back to the image.
// Widths 64, 128 and 256 are used directly, so 256x144 gives side 144 and no resizing. Other sizes
// get a fixed side: 320x180 gives 192, 300x300 gives 256, 200x200 gives 128 and 200x100 gives 96.
bool ORV_SkyDetection_DNN_Module::InitModel(cv::Size inputSize) {
    if (m_skyDnnType != SkyDNNQuantized && m_skyDnnType != SkyDNNEnet)
        throw std::runtime_error("Unsupported Sky DNN type");
    const int w = inputSize.width, h = inputSize.height;
    STEREO_LOG(logDEBUG1) << "Sky-segmentation input dimensions: [width, height] = [" << w << ", " << h << "]";
    int side = 0;
    if (w == 64 || w == 128 || w == 256) {
        m_resizeModelOutputs = false;
        side = std::min(w, h);
    } else {
        m_resizeModelOutputs = true;
        side = w >= 257 ? (w == h ? 256 : 192) : (w == h ? 128 : 96);
    }
    m_skyModel = m_factory(m_modelPath, m_skyDnnType, inputSize, side);
    return true;
}

void ORV_SkyDetection_DNN_Module::clearOutputMasks() {
    STEREO_LOG(logDEBUG1) << "Sky detection disabled";
    const cv::Size size = m_data->m_levelSize[m_outputLevel];
    for (cv::Mat* mask : {&m_data->m_leftSkyMask[m_outputLevel], &m_data->m_rightSkyMask[m_outputLevel]}) {
        ensureMask(*mask, size, CV_8UC1);
        mask->setTo(0);
    }
}

// Nearest-neighbour sampling keeps mask values as they are instead of blending them at the edges.
// Callers use this only when the two levels differ, as source and target would otherwise be the
// same mask.
void ORV_SkyDetection_DNN_Module::carryToOutput(cv::Mat* masks, bool erode) {
    cv::resize(masks[m_detectionLevel], masks[m_outputLevel], m_data->m_levelSize[m_outputLevel], 0.0, 0.0,
               cv::INTER_NEAREST);
    if (erode)
        erode3x3(masks[m_outputLevel]);
}

bool ORV_SkyDetection_DNN_Module::ProcessFrame(ORVCommonData* data) {
    m_data = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = m_data;
    if (m_data == nullptr)
        throw std::runtime_error("Null common data pointer received");
    ORVCommonStereoData& d = *m_data;
    const int dl = m_detectionLevel, ol = m_outputLevel;
    // Dropped before any early return, so a skipped frame cannot pass on the verdict of the frame
    // before.
    d.m_bSkyMasksValid = false;
    if (!d.m_bKeyFrame) {
        STEREO_LOG(logDEBUG1) << "Not a key frame. Skipping";
        return true;
    }
    // In low-frequency mode a period of 10 leaves frames 0, 10, 20 and so on. The lower limit of 1
    // prevents a modulo by zero.
    const int period = std::max(static_cast<int>(lowFrequencyPeriod), 1);
    const bool skip = (m_lowFrequencyMode && d.m_frameIndex % period != 0) || emptyImage(d.m_leftPyramid[dl]);
    bool disabled = skip || skyDetectionEnable == 0.0f;
    // The horizon state counts only while the IMU data is valid.
    if (d.m_bImuValid && d.m_horizonState == LOOKING_DOWN) {
        STEREO_LOG(logDEBUG1) << "Looking down, no skies are expected. Skipping";
        disabled = true;
    }
    if (disabled) {
        clearOutputMasks();
        return true;
    }
    // Loading waits until a frame has passed all the tests above, so skipped frames never pay for
    // it.
    if (!m_skyModel)
        InitModel(d.m_leftPyramid[dl].size());

    bool found = false;
    if (leftDetectionEnable != 0.0f) {
        found = DetectSkies(d.m_leftPyramid[dl], d.m_leftSkyMask[dl]);
        d.m_bSkyMasksValid = found;
        if (rightDetectionEnable != 0.0f) {
            if (dl != ol) {
                // The left output mask must be filled before the right image is handled, because
                // InferSkies reads it at the output level.
                if (found) {
                    carryToOutput(d.m_leftSkyMask.data(), true);
                } else {
                    d.m_leftSkyMask[ol] = cv::Mat(d.m_levelSize[ol], d.m_leftSkyMask[dl].type(), cv::Scalar(0));
                }
            }
            // No sky on the left is taken to mean none on the right, which saves a second network
            // run; zero masks stand in for the result.
            if (!found) {
                STEREO_LOG(logDEBUG1) << "Skipping sky detection on the right image";
                d.m_rightSkyMask[dl] = cv::Mat(d.m_leftSkyMask[dl].size(), d.m_leftSkyMask[dl].type(), cv::Scalar(0));
                if (dl != ol)
                    d.m_rightSkyMask[ol] = cv::Mat(d.m_levelSize[ol], d.m_leftSkyMask[dl].type(), cv::Scalar(0));
            } else if (computeOnlyLeftSkyEnable != 0.0f) {
                STEREO_LOG(logDEBUG1) << "Inferring the right image skyness from the left";
                StereoTimer timer;
                InferSkies(d.m_leftSkyMask[ol], d.m_rightSkyMask[ol], d.m_leftSignatureA[ol], d.m_rightSignatureA[ol]);
                timer.log("InferSkies ");
            } else {
                // The return value is not used: with both sides enabled, the validity flag follows
                // the left image alone.
                DetectSkies(d.m_rightPyramid[dl], d.m_rightSkyMask[dl]);
                if (dl != ol)
                    carryToOutput(d.m_rightSkyMask.data(), true);
            }
        } else if (dl != ol) {
            carryToOutput(d.m_leftSkyMask.data(), false);
        }
    } else if (rightDetectionEnable != 0.0f) {
        found = DetectSkies(d.m_rightPyramid[dl], d.m_rightSkyMask[dl]);
        d.m_bSkyMasksValid = found;
        if (dl != ol)
            carryToOutput(d.m_rightSkyMask.data(), false);
    }

    if (d.m_bSkyMasksValid) {
        m_lowFrequencyMode = false;
        m_framesWithoutSky = 0;
        STEREO_LOG(logDEBUG1) << "Disabled low frequency sky detection";
        d.setAdjHeaderFloat(AdjHeader::OUTDOOR_SCENE, 1.0f);
    } else {
        // The count before the increment is compared, so with a limit of 3 the fourth searched
        // frame in a row without sky turns the mode on. Frames that returned early are not
        // counted, and a single hit resets both the count and the mode.
        const int n = m_framesWithoutSky++;
        if (n >= FRAMES_BEFORE_LOW_FREQUENCY) {
            m_lowFrequencyMode = true;
            STEREO_LOG(logDEBUG1) << "Enabled low frequency sky detection";
        }
    }
    return true;
}

// Segments one image into `mask`, which is created if empty and must otherwise match the image in
// size. Returns false when no pixel is labelled sky or when the refined mask stays too weak.
bool ORV_SkyDetection_DNN_Module::DetectSkies(cv::Mat& image, cv::Mat& mask) {
    if (emptyImage(mask)) {
        if (emptyImage(image))
            throw std::runtime_error("Bad input sizes in sky detection");
        mask.create(image.rows, image.cols, CV_8UC1);
    } else if (emptyImage(image) || image.rows != mask.rows || image.cols != mask.cols) {
        throw std::runtime_error("Bad input sizes in sky detection");
    }
    if (image.type() != CV_8UC3)
        throw std::runtime_error("Bad input sizes in sky detection");
    ORVCommonStereoData& d = *m_data;
    const bool upsideDown = d.m_bGroundPolygonValid && d.m_groundPolygonFlag;
    // The network works on a multiple of 8 rows. Of 180 rows, 176 are segmented and the 4 left
    // over are set to no sky: the bottom ones, or the top ones when the image is upside down. The
    // work matrices are views, so writing to them fills the caller's mask.
    const int r = image.rows % 8;
    cv::Mat workImage = image, workMask = mask;
    if (r > 0) {
        (upsideDown ? mask.rowRange(0, r) : mask.rowRange(mask.rows - r, mask.rows)).setTo(0);
        const int start = upsideDown ? r : 0;
        workImage = image.rowRange(start, start + image.rows - r);
        workMask = mask.rowRange(start, start + mask.rows - r);
    }
    // This flips the caller's own pixels, since workImage is a view. They are flipped back after
    // segmentation, together with both network outputs, so that image, labels and scores line up
    // again for the refinement.
    if (upsideDown)
        cv::flip(workImage, workImage, 0);
    StereoTimer timer;
    if (d.m_inputColorFormat == 1) {
        // The channel swap goes to a pooled copy, which leaves the caller's image in its own order
        // for the later filtering.
        PooledMat rgb;
        createPooledMatOfSize(rgb, d.m_bufferPool, workImage.size(), workImage.type());
        cv::cvtColor(workImage, rgb, cv::COLOR_BGR2RGB);
        timer.restart();
        m_skyModel->Segment(rgb);
        timer.log("Identifying skies");
        releasePooledMat(rgb);
    } else {
        m_skyModel->Segment(workImage);
        timer.log("Identifying skies");
    }
    cv::Mat& classMap = m_skyModel->input_label_map;
    cv::Mat& scores = m_skyModel->scores;
    if (upsideDown) {
        cv::flip(workImage, workImage, 0);
        cv::flip(classMap, classMap, 0);
        cv::flip(scores, scores, 0);
    }
    if (classMap.empty() || cv::sum(classMap)[0] == 0.0) {
        STEREO_LOG(logDEBUG1) << "No skies were detected";
        workMask.setTo(0);
        return false;
    }
    STEREO_LOG(logDEBUG1) << "Some skies detected!";
    cv::Mat classes = classMap, scoreMap = scores;
    // Scores may be interpolated, but labels need nearest-neighbour sampling to remain whole class
    // numbers.
    if (m_resizeModelOutputs) {
        cv::resize(scores, scoreMap, workImage.size(), 0.0, 0.0, cv::INTER_LINEAR);
        cv::resize(classMap, classes, workImage.size(), 0.0, 0.0, cv::INTER_NEAREST);
    }
    if (!m_postProcessingEnable) {
        // Label 1 becomes 255. The view already has the right size, so an 8-bit mask is written in
        // place and not reallocated.
        cv::multiply(classes, cv::Scalar(255), workMask, 1.0, CV_8U);
        return true;
    }
    SkyDetectionPostProcessing(workImage, scoreMap, classes, workMask);
    double maximum = 0.0;
    cv::minMaxIdx(workMask, nullptr, &maximum);
    // Filtering can wear small patches down to faint values, so a mask whose peak is below the
    // limit counts as no sky even though some labels were set.
    if (maximum >= MIN_MASK_MAXIMUM)
        return true;
    STEREO_LOG(logDEBUG1) << "Not enough skies were detected (low max value=" << maximum << ")";
    return false;
}

// Turns labels and scores into a soft mask that follows image edges. After the outlier test `p` no
// longer holds scores but the corrected mask as 0 or 255; the polygon, erosions and filters then
// work on that, and `mask` is written from it at the end.
void ORV_SkyDetection_DNN_Module::SkyDetectionPostProcessing(const cv::Mat& image, const cv::Mat& scores,
                                                             cv::Mat classMap, cv::Mat& mask) {
    ORVCommonStereoData& d = *m_data;
    if (scores.channels() < 2 || scores.size() != image.size() || classMap.size() != image.size())
        throw std::runtime_error("Bad input sizes in sky detection");
    PooledMat p;
    createPooledMatOfSize(p, d.m_bufferPool, scores.size(), CV_32FC1);
    cv::extractChannel(scores, p, 1);
    cv::Mat classes8;
    classMap.convertTo(classes8, CV_8U);
    cv::multiply(classes8, cv::Scalar(255), mask, 1.0, CV_8U);
    StereoTimer timer;
    MahalanobisBasedImprovement(mask, p, MAHALANOBIS_K);
    timer.log("Mahalanobis based improvement");
    if (drawHorizonEnable != 0.0f && d.m_bGroundPolygonValid && d.m_groundPolygonImageSize.width > 0) {
        // One factor taken from the widths scales both axes: with a 640-wide polygon image and 320
        // columns here, point (100, 200) becomes (50, 100). This relies on both images having the
        // same proportions.
        const float s = static_cast<float>(p.cols) / static_cast<float>(d.m_groundPolygonImageSize.width);
        std::vector<cv::Point> polygon;
        // At most five points are read, whatever the stored count says.
        for (int i = 0; i < std::clamp(d.m_groundPolygonSize, 0, 5); ++i)
            polygon.push_back(vec2fToPoint(cv::Vec2f(d.m_groundPolygon[i].x * s, d.m_groundPolygon[i].y * s)));
        timer.restart();
        if (!polygon.empty())
            cv::fillConvexPoly(p, polygon, cv::Scalar(0), cv::LINE_8, 0);
        timer.log("Draw horizon");
    }
    timer.restart();
    erode3x3(p);
    {
        ORVGuidedFilter filter(&d.m_bufferPool);
        // The guide is set once and serves both passes. The erosion between them pulls the mask in
        // again after the first pass has spread its edges.
        filter.SetGuideImg(image, GUIDE_RADIUS, GUIDE_EPSILON);
        filter.Filter(image, p, p, nullptr);
        erode3x3(p);
        filter.Filter(image, p, p, nullptr);
    }
    timer.log("Filtering-based improvements");
    // The conversion rounds and saturates, so filter overshoot such as -3 or 260 ends as 0 or 255.
    p.convertTo(mask, CV_8U);
    releasePooledMat(p);
}

// Gathers mean and mean of squares over 5x5 windows, then lets the stripes correct `mask` and
// replace `score` with it. Both blurs have to come first because the stripes destroy the scores.
void ORV_SkyDetection_DNN_Module::MahalanobisBasedImprovement(cv::Mat& mask, cv::Mat& score, float k) {
    ORVCommonStereoData& d = *m_data;
    PooledMat stacked, squares;
    createPooledMat(stacked, d.m_bufferPool, 2 * mask.rows, mask.cols, CV_32FC1);
    cv::Mat mean, meanOfSquares;
    // Both halves are views into one pooled buffer, and the blurs write straight into them as size
    // and type already fit. That buffer can therefore be released only after the parallel loop,
    // which returns once all stripes are done.
    splitTopBottomHalves(stacked, mean, meanOfSquares);
    cv::blur(score, mean, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT);
    createPooledMatOfSize(squares, d.m_bufferPool, mask.size(), CV_32FC1);
    cv::multiply(score, score, squares, 1.0);
    cv::blur(squares, meanOfSquares, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT);
    releasePooledMat(squares);
    const int stripes = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    cv::parallel_for_(cv::Range(0, stripes), ComputeMahalanobisParallel(stripes, score, mean, meanOfSquares, mask, k),
                      -1);
    releasePooledMat(stacked);
}

// Gives a right pixel the mask value of the most similar left pixel among the 3x3 around the same
// position. Similarity is the number of differing bits between the 24-bit codes, and a match that
// is not close enough yields 0.
void ORV_SkyDetection_DNN_Module::InferSkies(const cv::Mat& leftMask, cv::Mat& rightMask, const cv::Mat& leftCodes,
                                             const cv::Mat& rightCodes) const {
    ensureMask(rightMask, leftMask.size(), CV_8UC1);
    if (leftMask.rows < 3)
        return;
    if (leftCodes.size() != leftMask.size() || rightCodes.size() != leftMask.size() || leftCodes.type() != CV_8UC3 ||
        rightCodes.type() != CV_8UC3)
        throw std::runtime_error("Bad input sizes in sky detection");
    const int threshold = static_cast<int>(inferenceHammingThreshold);
    static constexpr int OFFSETS[9][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}};
    const int covered = leftMask.cols / 16 * 16;
    // Leaving out the first and last row keeps the row offsets of -1 and 1 inside the image;
    // columns are checked one by one instead.
    for (int r = 1; r < leftMask.rows - 1; ++r)
        for (int c = 0; c < covered; ++c) {
            const cv::Vec3b code = rightCodes.at<cv::Vec3b>(r, c);
            // Two codes differ in at most 24 bits, so 25 lets the first candidate win. Later ones
            // must be strictly better, so on a tie the centre, tried first, is kept.
            int best = 25, bestRow = r, bestCol = c;
            for (const auto& o : OFFSETS) {
                const int rr = r + o[0], cc = c + o[1];
                if (cc < 0 || cc >= leftMask.cols)
                    continue;
                const cv::Vec3b other = leftCodes.at<cv::Vec3b>(rr, cc);
                int distance = 0;
                for (int ch = 0; ch < 3; ++ch)
                    distance += std::popcount(static_cast<unsigned>(other[ch] ^ code[ch]));
                if (distance < best) {
                    best = distance;
                    bestRow = rr;
                    bestCol = cc;
                }
            }
            rightMask.at<std::uint8_t>(r, c) = best < threshold ? leftMask.at<std::uint8_t>(bestRow, bestCol) : 0;
        }
}

}  // namespace ORV_STEREO
