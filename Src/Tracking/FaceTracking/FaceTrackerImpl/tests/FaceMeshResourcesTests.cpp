/*
 * Pins the names under which face mesh resources are looked up: the manifest list starts with the
 * pipeline key and carries versioned keys after it, while the plain list names the same resources
 * without pipeline or version.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshResources.h"

#include <gtest/gtest.h>

namespace BV::Tracking::Face {
namespace {

TEST(FaceMeshResources, ManifestListsThePipelineThenTheVersionedKeys) {
    struct Case {
        bool withEyeballs;
        std::int32_t version;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {false,
         2,
         {"VISTREL_FACETRACKING_PIPELINE_XML", "VISTREL_FACETRACKING_FACE_MESH_MODEL_V2",
          "VISTREL_FACETRACKING_FACE_MESH_FITTER_V2"}},
        {true,
         3,
         {"VISTREL_FACETRACKING_PIPELINE_XML", "VISTREL_FACETRACKING_FACE_MESH_MODEL_V3",
          "VISTREL_FACETRACKING_FACE_MESH_FITTER_V3", "VISTREL_FACETRACKING_EYEBALLS_FITTER_V3"}},
        {false,
         -1,
         {"VISTREL_FACETRACKING_PIPELINE_XML", "VISTREL_FACETRACKING_FACE_MESH_MODEL_V-1",
          "VISTREL_FACETRACKING_FACE_MESH_FITTER_V-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(FaceMeshResources::getFaceMeshManifestKeys(c.withEyeballs, c.version), c.keys);
        const auto views = FaceMeshResources::getFaceMeshResourceKeys(c.withEyeballs);
        // One entry fewer than the manifest, since the pipeline key is absent: 2 without eyeballs,
        // 3 with them. The size is asserted first because the checks below read the list's first
        // and last elements.
        ASSERT_EQ(views.size(), c.keys.size() - 1);
        EXPECT_EQ(views[0], "VISTREL_FACETRACKING_FACE_MESH_MODEL");
        EXPECT_EQ(views.back(),
                  c.withEyeballs ? "VISTREL_FACETRACKING_EYEBALLS_FITTER" : "VISTREL_FACETRACKING_FACE_MESH_FITTER");
    }
}

TEST(FaceMeshResources, VersionSuffixIsTheDecimalVersion) {
    // The number is appended as it is, with its sign and without padding, so -1 gives _V-1.
    EXPECT_EQ(FaceMeshResources::composeResourceKeyAndVersion("FaceMesh", 0), "FaceMesh_V0");
    EXPECT_EQ(FaceMeshResources::composeResourceKeyAndVersion("FaceMesh", -1), "FaceMesh_V-1");
    EXPECT_EQ(FaceMeshResources::composeResourceKeyAndVersion("FaceMesh", 12), "FaceMesh_V12");
}

}  // namespace
}  // namespace BV::Tracking::Face
