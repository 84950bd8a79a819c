#pragma once
// Base of providers that publish a face: its landmarks, their positions in the
// provider's own texture coordinates, the face's data and its base face mesh, so
// that face meshes and masks can follow a face shown on the provider's texture.

#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

class FaceLandmarksProvider {
public:
    virtual ~FaceLandmarksProvider() = default;

    // Keeps the landmarks and rebuilds their coordinates through `transform`.
    void updateFaceCoordsFromLandmarks(const Landmarks& landmarks, const glm::mat3& transform);
    void clearFaceCoords() { faceLandmarksCoords_.clear(); }
    void setFaceData(const FaceData& data) { faceData_ = data; }
    void setBaseFaceMesh(std::shared_ptr<BaseFaceMesh> mesh) { baseFaceMesh_ = std::move(mesh); }

    virtual const std::vector<glm::vec2>& getFaceLandmarksCoords() const { return faceLandmarksCoords_; }
    const Landmarks& getFaceLandmarks() const { return faceLandmarks_; }
    const FaceData& getFaceData() const { return faceData_; }
    const std::shared_ptr<BaseFaceMesh>& getBaseFaceMesh() const { return baseFaceMesh_; }

private:
    Landmarks faceLandmarks_;
    std::vector<glm::vec2> faceLandmarksCoords_;
    FaceData faceData_;
    std::shared_ptr<BaseFaceMesh> baseFaceMesh_;
};

}  // namespace BV::Diorel::Resources
