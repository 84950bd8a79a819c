#pragma once
// A crop that follows a tracked face: each frame the face's landmarks become a crop rect, a
// rotation and, for the two neutrality alignments, a shear, so that a model sees the face
// cut out the way it was trained. The landmarks come from the scene's face tracking, or
// from the input texture's provider when that carries face landmarks of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

namespace BV {
class Landmarks;
}
namespace BV::Diorel::Resources {
class FaceLandmarksProvider;
}

namespace BV::Diorel::Features::NN::Providers {

class FaceCropTextureProvider : public CropTextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Provider.FaceCropTextureProvider";
    static int32_t getVisibility() { return 100; }

    enum class AlignmentType : std::int32_t {
        RotationRect = 0,
        RotationSquare = 1,
        CelebAHQ = 2,
        FaceSegmentation = 3,
        EyeSegmentation = 4,
        NeutralityClassifier = 5,
        NeutralityGenerator = 6,
    };
    struct IntPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    struct IntRect {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };

    explicit FaceCropTextureProvider(Scene* scene);
    ~FaceCropTextureProvider() override;

    std::int32_t getFaceIndex() const { return faceIndex_; }
    void setFaceIndex(std::int32_t index) { faceIndex_ = index; }
    std::int32_t getEyeIndex() const { return eyeIndex_; }
    // Only 0 and 1 name an eye; others throw.
    void setEyeIndex(std::int32_t index);
    float getHorizontalMargin() const { return horizontalMargin_; }
    void setHorizontalMargin(float margin) { horizontalMargin_ = margin; }
    float getUpMargin() const { return upMargin_; }
    void setUpMargin(float margin) { upMargin_ = margin; }
    float getDownMargin() const { return downMargin_; }
    void setDownMargin(float margin) { downMargin_ = margin; }
    float getAhqFaceCenterMouthWeight() const { return ahqFaceCenterMouthWeight_; }
    void setAhqFaceCenterMouthWeight(float weight) { ahqFaceCenterMouthWeight_ = weight; }
    glm::vec2 getTextureScale() const { return textureScale_; }
    void setTextureScale(glm::vec2 scale) { textureScale_ = scale; }
    AlignmentType getAlignmentType() const { return alignmentType_; }
    void setAlignmentType(AlignmentType type) { alignmentType_ = type; }
    using CropTextureProvider::getCropInfo;

    // The landmarks of the last rotation or segmentation alignment in the crop's pixels
    // (y down); made on first request with room for the points known then.
    const std::shared_ptr<Duk::DukTypedArray<float>>& getCroppedLandmarks();
    const std::vector<IntPoint>& getLandmarkPoints() const { return landmarkPoints_; }

    uint32_t getTrackingRequirement() const override;
    // While the landmarks come from the tracker: the face features and index + 1 faces.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    void updateWithTrackingPipeline(const Infrastructure::ITrackingFrame* frame);
    void updateWithTrackingTextureProvider();
    // One crop from the given landmarks; validity and load status stay as they are.
    // False when the landmarks cannot carry the alignment.
    bool updateWithLandmarks(const Landmarks& landmarks);

    // The crop in pixels of the tracked image; false when the landmarks are too few for
    // the alignment or the alignment is unknown (nothing is changed then).
    bool calculateROIandRotationAngle(const Landmarks& landmarks);
    void calculateROIandRotationAngle_RotationRect(const Landmarks& landmarks);
    void calculateROIandRotationAngle_RotationSquare(const Landmarks& landmarks);
    void calculateROIandRotationAngle_Rotation(const Landmarks& landmarks, bool square);
    void calculateROIandRotationAngle_CelebAHQ(const Landmarks& landmarks);
    void calculateROIandRotationAngle_FaceSegmentation(const Landmarks& landmarks);
    void calculateROIandRotationAngle_EyeSegmentation(const Landmarks& landmarks);
    void calculateFullAffine_NeutralityClassifier(const Landmarks& landmarks);
    void calculateFullAffine_NeutralityGenerator(const Landmarks& landmarks);
    void calculateFullAffine(const Landmarks& landmarks, const glm::vec2 targets[3]);
    void calculateROIandRotationAngle_ApplyMargins();

    // Mean of points [first, end); throws "Insufficient amount of landmarks - N" past the end.
    glm::vec2 getAveragePoint(const std::vector<glm::vec2>& points, std::size_t first, std::size_t end) const;
    std::vector<IntPoint> rotatePoints(const std::vector<IntPoint>& points, const double matrix[6]) const;
    IntRect getExpandedAxisAlignedBBoxOfFace(IntRect rect, bool square) const;
    void updateCroppedLandmarks();

    // The status of the last update: Loading while there is no face.
    Resources::LoadStatus getLoadStatus() const override { return loadStatus_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(Resources::IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || CropTextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    // "FaceCropTextureProvider" and the "AlignmentType" enumeration of "MachineLearning".
    static void bindScript(Scripting::Binder& binder);

protected:
    void onTextureUpdated() override;

private:
    void setLandmarkPoints(const std::vector<glm::vec2>& points, std::size_t first, std::size_t end);
    void markNoFace();

    std::int32_t faceIndex_ = 0;
    std::int32_t eyeIndex_ = 0;
    float horizontalMargin_ = 0.0f;
    float upMargin_ = 0.0f;
    float downMargin_ = 0.0f;
    float ahqFaceCenterMouthWeight_ = 0.1f;
    glm::vec2 textureScale_{1.0f, 1.0f};
    AlignmentType alignmentType_ = AlignmentType::CelebAHQ;
    std::vector<IntPoint> landmarkPoints_;
    std::shared_ptr<Resources::FaceLandmarksProvider> faceLandmarksProvider_;
    std::shared_ptr<Duk::DukTypedArray<float>> croppedLandmarks_;
    bool warnedShortLandmarks_ = false;
};

}  // namespace BV::Diorel::Features::NN::Providers
