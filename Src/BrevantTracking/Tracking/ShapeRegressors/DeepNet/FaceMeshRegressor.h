#pragma once
// Places a face's tracked landmarks with a trained face mesh network and, when one is
// named, an iris network. A square patch (a new face: around the detector's square, and
// once more around the mesh found there; a followed face: around its last mesh, upright
// along its eye line, the same patch again while the mesh asks for one close to it) goes
// through the mesh network, whose output is point coordinates, not heat maps; a
// table picks the tracked landmarks out of the mesh, the iris network (one patch per
// eye, the picture-right eye mirrored) rings each iris, and the mean shape is fitted
// onto the result. The network files are named relative to the models folder that the
// pipeline context carries (ModelsFolder), so trained networks stay outside the
// tracking data. The mesh network's face score becomes the stage's confidence.
// With the attention face mesh preferred and present in the models folder, that one
// network (AttentionFaceMesh.h) gives the mesh and both irises on the same patch, and the
// mesh and iris networks stay as the fallback.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

struct FaceMeshNetwork {
    std::string fileName;  // inside the models folder; empty: none
    std::int32_t inputSide = 0;
    std::string inputLayerName;
    std::string pointsLayerName;
    std::string scoreLayerName;  // empty: the network gives no score
    std::int32_t points = 0;     // coordinate triples the regressor reads
};

class FaceMeshRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(FaceMeshRegressor, ShapeRegressor)

public:
    FaceMeshRegressor();

    FaceMeshNetwork const& getMeshNetwork() const;
    void setMeshNetwork(FaceMeshNetwork network);
    FaceMeshNetwork const& getIrisNetwork() const;
    void setIrisNetwork(FaceMeshNetwork network);
    // Mesh point of each tracked face landmark (see Detail::parseMeshLandmarkMap).
    std::vector<std::int32_t> const& getLandmarkMap() const;
    void setLandmarkMap(std::vector<std::int32_t> map);
    // Mesh points of the outer and inner corners of the picture-left and picture-right eyes.
    std::vector<std::int32_t> const& getEyeCorners() const;
    void setEyeCorners(std::vector<std::int32_t> corners);
    Shape2D const& getMeanShape() const;
    void setMeanShape(Shape2D const& shape);
    // Patch side over the mesh's extent along the eye line (a followed face; also over the
    // landmarks' bounding square of a shape moved since its last mesh), and over the side
    // of the detector's square (a new face).
    float getScaleFactor() const;
    void setScaleFactor(float factor);
    float getBoxScaleFactor() const;
    void setBoxScaleFactor(float factor);
    // Iris patch side over the distance of an eye's corners.
    float getEyeScaleFactor() const;
    void setEyeScaleFactor(float factor);
    // Whether initialize looks for the attention face mesh in the models folder first.
    bool getAttentionMeshPreferred() const;
    void setAttentionMeshPreferred(bool preferred);
    // After initialize: whether the attention face mesh runs in place of the mesh and iris
    // networks (preferred and all its files read).
    bool usesAttentionMesh() const;

    // Once: loads the networks from the context's models folder. Throws
    // std::runtime_error naming the file when one is missing or unreadable (a later call
    // tries again). A missing or damaged attention mesh is no error: the mesh and iris
    // networks run instead.
    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    // Throws std::logic_error before initialize, std::invalid_argument for a shape that is
    // not 2D or outputs shorter than the networks' point counts. Within one run of its
    // caller (one context start time, one session, one picture) a patch is run through the
    // networks once: a second regression cut at the same patch takes the first one's mesh
    // and irises, and one whose
    // mesh scores no higher than an earlier one's (its caller drops it) guesses its irises
    // instead of running the iris network. A new face's first pass, which only finds the
    // patch for its second, runs no iris network either.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

    // The folder the context's networks are named in; ends with "/" or is empty.
    static String getModelsFolder(Object const& context);
    static void setModelsFolder(Object& context, String const& folder);
    static AttachedProperty const ModelsFolderProperty;
};

}  // namespace BV
