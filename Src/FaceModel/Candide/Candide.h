#pragma once
// The engine's parametric 3D face model (Candide-3): neutral vertices, planes and
// edges, shape and action units, outline and skin planes, a pose and its
// orthographic projection. A model file is parsed once per process into a shared
// cache; every model made from it shares those arrays and owns only its pose, unit
// values and three working vertex arrays (inline: copying and pooling allocate no
// geometry).

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace BV {

namespace CandideConstants {
constexpr std::size_t MAX_VERTICES = 115;
constexpr std::size_t MAX_PLANES = 512;
constexpr std::size_t MAX_EDGES = 512;
constexpr std::size_t MAX_ACTION_UNITS = 15;
constexpr std::size_t MAX_SHAPE_UNITS = 12;
constexpr std::size_t ACTION_UNIT_ENTRIES = 24;
constexpr std::size_t SHAPE_UNIT_ENTRIES = 37;
constexpr std::size_t DEFORMATION_UNIT_ENTRIES = 116;
constexpr std::size_t UNIT_NAME_BYTES = 32;
constexpr std::size_t LINE_BYTES = 1000;
}  // namespace CandideConstants

template <std::size_t N>
struct CandideUnitInfo {
    char unitName[CandideConstants::UNIT_NAME_BYTES] = {};
    std::int32_t entryCount = 0;
    std::array<std::int32_t, N> vertexIndices{};
    std::array<glm::vec3, N> vertexOffsets{};
    std::array<double, 2> extraValues{};  // the two numbers after an action unit's entries; unused
};

using CandideActionUnit = CandideUnitInfo<CandideConstants::ACTION_UNIT_ENTRIES>;
using CandideShapeUnit = CandideUnitInfo<CandideConstants::SHAPE_UNIT_ENTRIES>;
using CandideDeformationUnit = CandideUnitInfo<CandideConstants::DEFORMATION_UNIT_ENTRIES>;

class Candide : public Tracking::Serialization::Record {
public:
    using Vertices = std::array<glm::vec3, CandideConstants::MAX_VERTICES>;
    using Edge = std::pair<std::int32_t, std::int32_t>;

    // The parsed arrays of one file. Models hold it by shared pointer, so purging the
    // cache never frees arrays a live model reads.
    struct LoadedInfo {
        std::array<CandideShapeUnit, CandideConstants::MAX_SHAPE_UNITS> shapeUnits{};
        std::array<CandideActionUnit, CandideConstants::MAX_ACTION_UNITS> actionUnits{};
        std::array<std::int32_t, CandideConstants::MAX_VERTICES> boundIndices{};
        Vertices normalVertices{};
        std::array<std::uint8_t, CandideConstants::MAX_PLANES> skinPlanes{};
        std::array<std::int32_t, CandideConstants::MAX_VERTICES> skinPlaneIndices{};
        std::array<std::array<std::int32_t, CandideConstants::MAX_PLANES>, 3> planeCorners{};
        std::array<Edge, CandideConstants::MAX_EDGES> edges{};
    };

    // A cache entry: the arrays and the one model parsed from them (kept apart from
    // the arrays, which the model itself holds).
    struct CacheEntry {
        std::shared_ptr<LoadedInfo> info;
        std::shared_ptr<Candide> cachedCandide;
    };

    explicit Candide(bool loadDefault);
    Candide(const Candide& other);
    Candide& operator=(const Candide& other);
    ~Candide() override;

    // Takes the cached model of `path` (parsing the file on its first use).
    void loadFromFile(const std::string& path);
    static std::string getDefaultCandideName();
    // Core resources + "/Candide/" + the default name.
    static const std::string& defaultCandidePath();

    static std::map<std::string, CacheEntry>& getLoadedCandides();
    // The one shared model of the path; BV::FileNotFoundException ("Candide") when the
    // file cannot be opened, BV::Exception when it exceeds the model's capacities.
    static std::shared_ptr<Candide> candideForFilePath(const std::string& path);
    static std::shared_ptr<Candide> sharedCandideForFilePath(const std::string& path);
    static void purgeLoadedCandides();
    // Leaves in `line` the next line with a non-blank character and no '#'.
    static void skipCommentsInCandideFile(char* line, int size, FILE* file);
    // The plain model keeps no deformation units: the parser reads and drops them, and
    // this hook does nothing. The deformed model has its own (not an override).
    void processDeformationUnit(std::size_t /*index*/, const CandideDeformationUnit& /*unit*/) {}
    // A model from the process-wide pool, as its last user left it; the pointer's
    // deleter gives it back.
    static std::shared_ptr<Candide> allocSharedCandide(bool loadDefault);

    void setShapeUnits(const float* values, std::size_t count);
    void setActionUnits(const float* values, std::size_t count);
    const float* getShapeUnits() const { return shapeUnitValues.data(); }
    const float* getActionUnits() const { return actionUnitValues.data(); }
    std::size_t getShapeUnitsCount() const { return shapeUnitsInfo.size(); }
    std::size_t getActionUnitsCount() const { return actionUnitsInfo.size(); }

    std::vector<glm::vec2> getOrthogonalProjection() const;
    void getFastOrthogonalProjection(std::vector<glm::vec2>& out) const;
    void getFastOrthogonalProjection(float* x, float* y, int stride) const;
    void getFastOrthogonalProjection(float* x, float* y, std::span<const std::size_t> indices, int stride) const;
    std::vector<glm::vec2> getFastOrthogonalProjectionPoints(const std::vector<int>& indices) const;
    glm::vec3 getVertex3DPosition(int index) const;
    void getVertices3DPosition(std::vector<glm::vec3>& out) const;
    glm::vec2 getBarycentricScreenPosition(const std::vector<std::pair<int, float>>& weights) const;
    // pose = R(rotation) · pose, the translation included.
    void rotate(const glm::mat3& rotation);
    Rect<double> getBoundingBox() const;
    // (max(|P62 − P29|, |P47 − P14|), |P0 − P10|) of the projections.
    glm::vec2 getSize() const;
    float getPointsDist(int a, int b) const;
    float getCandideWidthFactor() const;
    double getScale(double targetHeight, double targetWidth) const;
    double getWidth() const { return topRightCorner.x - bottomLeftCorner.x; }
    double getHeight() const { return topRightCorner.y - bottomLeftCorner.y; }
    glm::vec2 getBottomLeftCorner() const { return bottomLeftCorner; }
    glm::vec2 getTopRightCorner() const { return topRightCorner; }
    Size<int> getScreenSize() const { return screenSize; }
    void setScreenSize(Size<int> size) { screenSize = size; }

    std::size_t getVerticesCount() const { return verticesCount; }
    const glm::vec3* getNormalVertices() const { return normalVertices.data(); }
    const glm::vec3* getShapedVertices() const { return shapedVertices.data(); }
    const glm::vec3* getShapedAndActionsVertices() const { return shapedAndActionsVertices.data(); }
    std::span<const std::int32_t> getBounds() const { return boundIndices; }
    std::array<std::span<const std::int32_t>, 3> getPlanes() const { return planeCorners; }
    std::span<const Edge> getEdges() const { return planeEdges; }
    bool isSkinPlaneIndex(std::size_t plane) const { return plane < skinPlanes.size() && skinPlanes[plane] != 0; }

    // "transform" as a transform record; without it the legacy Euler keys.
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    SimilarityTransform3D<float> pose;
    std::size_t verticesCount = 0;
    std::size_t deformationUnitsCount = 0;
    std::span<const CandideActionUnit> actionUnitsInfo;
    std::span<const CandideShapeUnit> shapeUnitsInfo;
    std::span<const std::int32_t> boundIndices;
    std::span<const glm::vec3> normalVertices;
    std::span<const std::uint8_t> skinPlanes;
    std::span<const std::int32_t> skinPlaneIndices;
    std::array<std::span<const std::int32_t>, 3> planeCorners;
    std::span<const Edge> planeEdges;
    Vertices shapedVertices{};
    Vertices shapedAndActionsVertices{};
    Vertices deformatedVertices{};
    std::array<float, CandideConstants::MAX_ACTION_UNITS> actionUnitValues{};
    std::array<float, CandideConstants::MAX_SHAPE_UNITS> shapeUnitValues{};
    bool supportedDeformationUnits = true;
    glm::vec2 bottomLeftCorner{0.0f};
    glm::vec2 topRightCorner{0.0f};
    Size<int> screenSize{};

protected:
    // The parser: fills `info` and this model from the file.
    void _loadFromFile(const std::string& path, const std::shared_ptr<LoadedInfo>& info);
    const Vertices& workingVertices() const {
        return supportedDeformationUnits ? deformatedVertices : shapedAndActionsVertices;
    }

private:
    std::shared_ptr<const LoadedInfo> loaded_;  // keeps the spans' arrays alive
};

}  // namespace BV
