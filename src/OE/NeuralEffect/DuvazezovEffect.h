#pragma once
// The face-craft effect: stylises the faces of a camera picture with neural
// models registered by name. Each face (by its 68 landmarks) carries at most
// one effect; processAsync pastes every stylised face back into a copy of the
// picture by its effect's stitching type. Model loading and camera-picture
// segmentation run on the effect's serial worker; face and processing work
// there too (Async) or on the caller's thread (Sync). Tasks hold the state
// only weakly: destroying the effect never waits for them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/OE/NeuralEffect/NeuralEffect.h"

namespace OE::NeuralEffect {

enum class ProcessingMode : int { Sync = 0, Async = 1 };

class DuvazezovEffect : public NeuralEffect {
public:
    class Impl;

    explicit DuvazezovEffect(TargetDeviceClass deviceClass);
    ~DuvazezovEffect() override;

    void setProcessingMode(ProcessingMode mode);
    void setCacheDirectory(const std::string& directory) override;
    // Keeps a header of the picture (pixels shared) and at most 68 landmarks a
    // face; forgets the previous picture's stylised faces.
    void setData(const cv::Mat& image, const std::vector<std::vector<cv::Point>>& faces);
    // Configuration errors throw; true otherwise. "mask" and "segmentation"
    // effects need a "segmentationConfig"; their segmentation model loads here.
    bool registerEffect(const std::string& name, std::shared_ptr<FileFactory> fileFactory) override;
    bool unregisterEffect(const std::string& name) override;
    // False for an unregistered name. A face index outside the picture's faces
    // is skipped when the work runs. In Sync mode failures throw here.
    bool applyEffectAsync(int faceIndex, const std::string& name);
    void removeEffect(int faceIndex);
    // Reports through `callback` (an empty one counts as none): true once the
    // result is stored; false, in Async mode, when composing failed. In Sync
    // mode it runs before this returns and failures throw.
    void processAsync(std::function<void(bool)> callback);
    cv::Mat getResult();
    void clear() override;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace OE::NeuralEffect
