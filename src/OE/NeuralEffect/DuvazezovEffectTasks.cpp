// The face-craft effect's work: the per-effect record, model loading, the
// face task, camera-picture segmentation and composing the result.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/NeuralEffect/SegmentationScores.h"
#include "src/OE/NeuralEffect/internal/DuvazezovEffectImpl.h"
#include "src/OE/NeuralEffect/FolderFileName.h"

namespace OE::NeuralEffect {
namespace {

constexpr std::size_t GRAY_HAIR_MIN_LABELS = 4;  // the hair (1) and face (3) planes

// Four channels lose their alpha and one channel is repeated as grey. Any other picture is
// returned as it is, sharing its pixels with the argument.
cv::Mat toThreeChannels(const cv::Mat& picture) {
    cv::Mat converted;
    if (picture.channels() == 4)
        cv::cvtColor(picture, converted, cv::COLOR_BGRA2BGR);
    else if (picture.channels() == 1)
        cv::cvtColor(picture, converted, cv::COLOR_GRAY2BGR);
    else
        converted = picture;
    return converted;
}

}  // namespace

// Calls the two-argument overload, adding this effect's error text.
std::string folderFileName(const std::string& name) {
    return folderFileName(name, "DuvazezovEffect: file name outside the effect folder: ");
}

// __FILE__ and __LINE__ name this helper, not the place of the error, so callers pass their
// function name to tell the messages apart.
void logEffectError(const char* function, const std::string& message) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, __FILE__, function, __LINE__, message.c_str());
}

// The main config holds the aligner settings itself and may name a second file with the
// segmentation settings. Without that name segmentationParameters stays null, which registerEffect
// rejects for stitching types that need it.
DuvazezovEffect::Impl::Params::Params(const JsonFileReader& config, std::shared_ptr<FileFactory> fileFactory,
                                      TargetDeviceClass deviceClass)
    : NeuralModelParameters(std::move(fileFactory), deviceClass),
      alignerParameters(std::make_shared<AlignerParameters>(config)) {
    const std::string segmentationConfig = jsonReaderGet<std::string>(config, "segmentationConfig", "");
    if (segmentationConfig.empty())
        return;
    // Goes through the base class's member because the fileFactory argument was moved from in the
    // initialiser list.
    const std::unique_ptr<File> file = m_fileFactory->CreateFile(folderFileName(segmentationConfig));
    const JsonFileReader reader(*file);
    segmentationParameters = std::make_shared<SegmentationParameters>(reader);
}

// Works from its arguments alone and takes none of the effect's locks, so it can run on the worker
// or on a waiting thread that holds m_stateMutex.
std::shared_ptr<NeuralModelInference> DuvazezovEffect::Impl::loadModelTask(const std::shared_ptr<Params>& params,
                                                                           const std::string& cacheDirectory) {
    auto inference = std::make_shared<NeuralModelInference>(cacheDirectory);
    inference->registerModel(params);
    return inference;
}

// Returns the aligner kept for this effect and face, creating it on first use, or null for an
// unregistered name. Keeping it means that backwardAlign is called on the same object whose
// forwardAlign cut out the face.
std::shared_ptr<VLDuvaZezovAlignImage> DuvazezovEffect::Impl::getImageAligner(int faceIndex, const std::string& name) {
    // applyEffectTask and pasteFaces already hold this mutex when they call here, so it has to be
    // one that its owner can lock again.
    std::lock_guard lock(m_stateMutex);
    if (const auto effect = m_imageAligners.find(name); effect != m_imageAligners.end())
        if (const auto face = effect->second.find(faceIndex); face != effect->second.end())
            return face->second;
    const auto params = m_params.find(name);
    if (params == m_params.end()) {
        logEffectError("getImageAligner", "DuvazezovEffect: effect should be registered before applying\n");
        return nullptr;
    }
    auto aligner = std::make_shared<VLDuvaZezovAlignImage>(params->second->alignerParameters,
                                                           params->second->segmentationParameters);
    m_imageAligners[name][faceIndex] = aligner;
    return aligner;
}

// Cuts the face out, runs the effect's model on it and stores the stylised picture for pasteFaces.
// It runs on the worker in Async mode and on the caller's thread in Sync mode. Missing faces,
// effects or models are logged and end the task; exceptions pass through.
void DuvazezovEffect::Impl::applyEffectTask(const std::weak_ptr<Impl>& weak, int faceIndex, const std::string& name) {
    const std::shared_ptr<Impl> self = weak.lock();
    if (!self)
        return;
    // Held through the model run as well, so setData or removeEffect cannot change the faces while
    // one of them is being stylised.
    std::lock_guard lock(self->m_stateMutex);
    if (faceIndex < 0 || static_cast<std::size_t>(faceIndex) >= self->m_faces.size()) {
        logEffectError("applyEffectTask", "DuvazezovEffect: no face " + std::to_string(faceIndex) + "\n");
        return;
    }
    // A face already stylised by this effect only has its choice switched. Going from effect A to
    // B and back to A therefore runs no model the third time.
    if (const auto effect = self->m_results.find(name);
        effect != self->m_results.end() && effect->second.count(faceIndex) != 0) {
        self->m_appliedEffects[faceIndex] = name;
        return;
    }
    const std::shared_ptr<VLDuvaZezovAlignImage> aligner = self->getImageAligner(faceIndex, name);
    if (!aligner)
        return;
    cv::Mat aligned;
    if (!aligner->forwardAlign(self->m_image, self->m_faces[static_cast<std::size_t>(faceIndex)], aligned)) {
        logEffectError("applyEffectTask",
                       "DuvazezovEffect: face " + std::to_string(faceIndex) + " lies outside the picture\n");
        return;
    }
    const auto model = self->m_modelInferences.find(name);
    if (model == self->m_modelInferences.end()) {
        logEffectError("applyEffectTask", "DuvazezovEffect: missing modelInference for effect " + name + "\n");
        return;
    }
    const std::shared_ptr<ModelTask> loading = model->second;  // the entry may be replaced meanwhile
    // Waits with m_stateMutex held, the situation that mustRunOnWaiter is there for.
    const std::shared_ptr<NeuralModelInference> inference = self->await(*loading);
    const cv::Mat stylized = toThreeChannels(inference->runInference(aligned).first);
    // Both maps change only after the model has succeeded; an exception before this leaves the
    // face with the effect it had.
    self->m_results[name][faceIndex] = stylized;
    self->m_appliedEffects[faceIndex] = name;
}

// Scores the camera picture and returns one plane per channel, plus a grey-hair picture at the end
// when that strategy is set. The list is empty if the effect or its segmentor is gone by the time
// the task runs.
std::vector<cv::Mat> DuvazezovEffect::Impl::segmentRgbImageTask(const std::weak_ptr<Impl>& weak,
                                                                const std::shared_ptr<Params>& params,
                                                                const std::string& name, const cv::Mat& image) {
    const std::shared_ptr<Impl> self = weak.lock();
    if (!self)
        return {};
    const SegmentationParameters& segmentation = *params->segmentationParameters;
    cv::Mat scores;
    {
        // Kept while the model runs: the map owns the segmentor, and unregisterEffect could
        // otherwise free it in the middle of the run.
        std::lock_guard lock(self->m_segmentationMutex);
        const auto segmentor = self->m_segmentors.find(name);
        if (segmentor == self->m_segmentors.end())
            return {};
        scores = computeSegmentationScores(image, segmentation.resolution, segmentor->second,
                                           static_cast<int>(segmentation.labels.size()));
    }
    std::vector<cv::Mat> planes;
    cv::split(scores, planes);
    if (params->alignerParameters->hairStrategy == HairStrategy::GrayHair) {
        // The planes are read at indices 1 and 3 below, so three planes would be one too few.
        if (planes.size() < GRAY_HAIR_MIN_LABELS)
            throw std::runtime_error("DuvazezovEffect: gray_hair needs the hair and face labels");
        // Appended last so that the label planes keep their indices: with 5 planes at 0 to 4 the
        // grey picture lands at 5, where pasteFaces finds it with back().
        planes.push_back(VLDuvaZezovAlignImage::makeHairsGray(image, planes[VLDuvaZezovAlignImage::kHairLabel],
                                                              planes[VLDuvaZezovAlignImage::kFaceLabel]));
    }
    return planes;
}

// Composes into a local picture and publishes it at the end, so an exception while pasting leaves
// the previous result in place. Returns false only when the effect no longer exists.
bool DuvazezovEffect::Impl::processTask(const std::weak_ptr<Impl>& weak) {
    const std::shared_ptr<Impl> self = weak.lock();
    if (!self)
        return false;
    cv::Mat out;
    {
        std::lock_guard lock(self->m_stateMutex);
        // A deep copy is needed because m_image shares its pixels with the picture given to
        // setData, which must not be drawn on.
        self->m_image.copyTo(out);
        self->pasteFaces(out);
    }
    // The state lock is already released here, so a thread reading the result never holds up work
    // on the state through this method.
    std::lock_guard lock(self->m_resultMutex);
    self->m_result = std::move(out);
    return true;
}

// Expects m_stateMutex to be held. Faces are pasted in rising index order into the same picture,
// so where two overlap the higher index ends on top. A face whose data is missing is logged and
// skipped, and the others still go in.
void DuvazezovEffect::Impl::pasteFaces(cv::Mat& out) {
    for (int face = 0; static_cast<std::size_t>(face) < m_faces.size(); ++face) {
        const auto applied = m_appliedEffects.find(face);
        if (applied == m_appliedEffects.end())
            continue;
        const std::string name = applied->second;
        const auto results = m_results.find(name);
        const auto params = m_params.find(name);
        if (results == m_results.end() || results->second.count(face) == 0 || params == m_params.end()) {
            logEffectError("processTask", "DuvazezovEffect: missing result for effect\n");
            continue;
        }
        const cv::Mat stylized = results->second.at(face);
        const AlignerParameters& settings = *params->second->alignerParameters;
        const std::shared_ptr<VLDuvaZezovAlignImage> aligner = getImageAligner(face, name);
        if (!aligner)
            continue;
        switch (settings.stitchingType) {
            case StitchingType::None:
            case StitchingType::MatchStats: aligner->backwardAlign(out, stylized, settings.laplacianBlend); break;
            // The stylised face becomes the whole output, replacing the picture and whatever
            // earlier faces were pasted into it.
            case StitchingType::Crop: out = stylized; break;
            case StitchingType::ConvexHull: aligner->backwardAlign(out, stylized, false, true); break;
            case StitchingType::Mask: {
                std::shared_ptr<ScoresTask> scores;
                {
                    // Held only to copy the pointer. The scores task locks this mutex itself and
                    // may run on this very thread inside await, so it must be free by then.
                    std::lock_guard lock(m_segmentationMutex);
                    if (const auto found = m_rgbImageSegmentationScores.find(name);
                        found != m_rgbImageSegmentationScores.end())
                        scores = found->second;
                }
                if (!scores) {
                    logEffectError("processTask",
                                   "DuvazezovEffect: missing segmentation scores for effect " + name + "\n");
                    // Inside the switch, continue still belongs to the for loop and moves on to
                    // the next face.
                    continue;
                }
                // Only the label planes: a grey-hair picture may follow them.
                std::vector<cv::Mat> planes = await(*scores);
                // With 5 labels and grey hair the 6 pictures are cut to 5; an empty list from a
                // task that found no segmentor stays empty.
                planes.resize(std::min(planes.size(), params->second->segmentationParameters->labels.size()));
                aligner->backwardAlign(out, stylized, planes);
                break;
            }
            // Uses two sets of scores: those of the camera picture, from the queued task, and
            // those of the stylised face, computed here on the current thread.
            case StitchingType::Segmentation: {
                std::shared_ptr<ScoresTask> scores;
                {
                    std::lock_guard lock(m_segmentationMutex);
                    // Checked before waiting, so no time goes into scores that could not be used.
                    if (m_segmentors.count(name) == 0) {
                        logEffectError("processTask", "DuvazezovEffect: missing segmentor for effect " + name + "\n");
                        continue;
                    }
                    if (const auto found = m_rgbImageSegmentationScores.find(name);
                        found != m_rgbImageSegmentationScores.end())
                        scores = found->second;
                }
                if (!scores) {
                    logEffectError("processTask",
                                   "DuvazezovEffect: missing rgbImageSegmentationScore for effect " + name + "\n");
                    continue;
                }
                const std::vector<cv::Mat> imageScores = await(*scores);
                cv::Mat stylizedScores;
                {
                    std::lock_guard lock(m_segmentationMutex);
                    // Looked up again because the mutex was free during the wait and the entry may
                    // have been removed since.
                    const auto segmentor = m_segmentors.find(name);
                    if (segmentor == m_segmentors.end()) {
                        logEffectError("processTask", "DuvazezovEffect: missing segmentor for effect " + name + "\n");
                        continue;
                    }
                    // The stylised face's own width is passed as the resolution here, where the
                    // camera picture uses the configured one.
                    stylizedScores = computeSegmentationScores(
                        stylized, stylized.cols, segmentor->second,
                        static_cast<int>(params->second->segmentationParameters->labels.size()));
                }
                // The last element is the grey-hair picture only under this strategy; otherwise it
                // is an ordinary label plane and an empty picture is passed. The emptiness check
                // is needed because back() is undefined on an empty vector.
                const cv::Mat grayHair = settings.hairStrategy == HairStrategy::GrayHair && !imageScores.empty()
                                             ? imageScores.back()
                                             : cv::Mat();
                aligner->backwardAlign(out, stylized, imageScores, stylizedScores, grayHair);
                break;
            }
        }
    }
}

}  // namespace OE::NeuralEffect
