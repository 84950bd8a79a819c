#pragma once
// The 2D landmark set of one tracked face with what the engine derives from it: the
// fitted Candide parameters, a rigid-body transform from the points, the face's
// expressions, the image size the points refer to, the iris point ranges and two
// lazily posed Candide models.
//
// Layout of a tracked set (93 points): 0-67 the common 68-point face markup, 68-74
// forehead points computed from them, 75-83 and 84-92 the two iris sets (a centre,
// then a closed contour of eight). Without iris points a set holds 75 points.

#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"
#include "Src/FaceModel/Landmarks/NonrigidModelData.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace BV {

class Candide;

namespace LandmarkConstants {
constexpr std::size_t FACE_POINTS = 68;
constexpr std::size_t FOREHEAD_POINTS = 7;
constexpr std::size_t BASE_POINTS = FACE_POINTS + FOREHEAD_POINTS;
constexpr std::size_t IRIS_POINTS = 9;
// Inputs of at least this many points carry both iris sets after the face points.
constexpr std::size_t POINTS_WITH_IRISES = FACE_POINTS + 2 * IRIS_POINTS;
// The fixed points the measures read.
constexpr std::size_t MEASURED_POINTS = 72;
// The points the rigid-body transform reads (up to P45): a set is given it from its face
// points, before the forehead points are added.
constexpr std::size_t RIGID_BODY_POINTS = 46;
}  // namespace LandmarkConstants

class Landmarks : public Tracking::Serialization::Record {
public:
    enum class Actions : std::int32_t {
        MouthOpen = 0,
        BrowsRaise = 1,
        BrowsFrown = 2,
        Smile = 3,
        Kiss = 4,
        LeftEyeClose = 5,
        RightEyeClose = 6,
        EyesClose = 7,
        MouthWidth = 8,
        MouthCornersDistance = 9,
    };

    Landmarks();
    // x0, y0, x1, y1, ...: at most 68 points, or at least 86 (68 face points and the
    // two iris sets); the forehead points are computed.
    Landmarks(const std::vector<float>& coordinates, NonrigidModelData candide, Size<int> imageSize);
    // Every value back to a default-made set's, the lists keeping their storage.
    void resetKeepingStorage();
    // The constructor's work on this set: the points from x0, y0, x1, y1, ... (the
    // forehead computed, the iris ranges set), the image size and the rigid-body
    // transform (from candideData, which the caller sets first).
    void setPoints(std::span<const float> coordinates, Size<int> imageSize);
    // Copies start with empty model caches.
    Landmarks(const Landmarks& other);
    Landmarks& operator=(const Landmarks& other);
    // Moves keep the lists' storage (and the posed models with the values they pose).
    Landmarks(Landmarks&& other) noexcept;
    Landmarks& operator=(Landmarks&& other) noexcept;
    ~Landmarks() override;

    // The face width and in-plane angle from the points, the out-of-plane angles from
    // the fit; identity for a set too small to measure.
    void updateRigidBodyTransform();

    // BV::NotImplementedException for BrowsFrown, Smile and values outside the enum.
    float getActionIntensity(Actions action) const;
    // Normalised to `size`; all zero without points.
    Rect<float> getBoundingBox() const;
    // (|P0 − P16| ÷ width, |P8 − P71| ÷ height); zero when points or the size are missing.
    glm::vec2 getFaceSize() const;
    static glm::vec2 calculateFaceSize(std::span<const glm::vec2> points, glm::vec2 size);
    glm::vec2 getFaceCenter() const;
    std::vector<glm::vec2> getNoForeheadLandmarks() const;

    // Every point as x·(2 ÷ width) − 1, y·(2 ÷ height) − 1.
    static void buildNormalizedCoords(std::span<const glm::vec2> points, glm::vec2 size, std::vector<float>& out);
    std::vector<float> buildNormalizeCoords() const;
    void buildNormalizeCoords(std::vector<float>& out) const;

    // Move the points with the fitted translations; the caches and the perspective
    // block stay.
    void translate(glm::vec2 offset);
    void transformToRectangle(const Rect<float>& rectangle);
    void scale(float factor);

    // Triangles of the core resources' "Landmarks/" tables, three 0-based point
    // indices each; BV::FileNotFoundException while a file is missing.
    static const std::vector<std::uint16_t>& getTrianglesFromResources();
    static const std::vector<std::uint16_t>& getTrianglesWithMouthFromResources();
    static const std::vector<std::uint16_t>& getBorderTriangles();
    // Point pairs of the triangulation, with the iris contours when this set has them.
    const std::vector<std::uint16_t>& getEdges() const;

    static void setCandideData(Candide* model, float angle, std::span<const float> shapeUnits,
                               std::span<const float> actionUnits);
    void setCandideWithParams(Candide* model) const;
    void setCandideWithPerspectiveParams(Candide* model) const;
    std::shared_ptr<Candide> getCandideWithParams() const;
    std::shared_ptr<Candide> getCandideWithPerspectiveParams() const;
    void setPerspectiveCandideTransform(const SimilarityTransform3D<float>& transform);

    // Brings an action-unit vector of an older length to the current layout by
    // repeating the value at NonrigidModelConstants::MISSING_ACTION_UNIT; empty
    // vectors, complete ones and ones too short to hold that value are left alone.
    static void fixMissingCandideActionUnits(NonrigidModelData& data);

    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    std::vector<glm::vec2> points;  // in pixels of the image of `size`
    bool isPerspectiveCandideSet = false;
    NonrigidModelData perspectiveCandideData;
    NonrigidModelData candideData;
    SimilarityTransform3D<float> rigidBodyTransform;  // derived; not serialized
    FaceExpressions expressions;
    Size<int> size{0, 0};
    std::array<std::int32_t, 2> irisLandmarksStart{0, 0};
    std::array<std::int32_t, 2> irisLandmarksEnd{0, 0};
    mutable std::shared_ptr<Candide> candideWithParams;
    mutable std::shared_ptr<Candide> candideWithPerspectiveParams;

    // The set's values; the model caches are not compared.
    friend bool operator==(const Landmarks& a, const Landmarks& b) {
        return a.points == b.points && a.isPerspectiveCandideSet == b.isPerspectiveCandideSet &&
               a.perspectiveCandideData == b.perspectiveCandideData && a.candideData == b.candideData &&
               a.rigidBodyTransform == b.rigidBodyTransform && a.expressions == b.expressions && a.size == b.size &&
               a.irisLandmarksStart == b.irisLandmarksStart && a.irisLandmarksEnd == b.irisLandmarksEnd;
    }
};

// (about x, about y, about z) in radians of the transform's rotation.
glm::vec3 rotationToEulerAngles(const SimilarityTransform3D<float>& transform);

}  // namespace BV
