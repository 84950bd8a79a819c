/*
 * Checks the two lookups that hand out pointers into a frame's tracking data, one for a face by
 * index and one for the base face mesh by version. Each runs a table of cases that pairs the
 * expected pointer with the exact warning, or with none.
 */
#include "Src/Common/Log.h"
#include "Src/Tracking/FaceDataLookup.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

namespace BV {
namespace {

TEST(FaceDataLookup, FindsTheFaceAtItsIndexOrWarns) {
    TrackingData data;
    // Sized before the table is built, because the table keeps addresses of the elements and a
    // later resize could invalidate them.
    data.faceTrackingData.faces.resize(2);
    struct Case {
        const TrackingData* data;
        std::int32_t index;
        const FaceData* expected;
        const char* warning;  // null: none
    };
    // With two faces, index 2 is the first one past the end and warns, while a negative index
    // gives null silently.
    const Case cases[] = {
        {&data, 0, &data.faceTrackingData.faces[0], nullptr},
        {&data, 1, &data.faceTrackingData.faces[1], nullptr},
        {&data, 2, nullptr, "Querying face with too large index. Faces count 2, querying face 2\n"},
        {&data, -1, nullptr, nullptr},
        {nullptr, 0, nullptr, "Tracking data is not ready\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // A new capture for each case, so the entry count covers this lookup alone.
        Testing::LogCapture log;
        EXPECT_EQ(getFaceData(c.data, c.index), c.expected);
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(entries[0].text, c.warning);
            EXPECT_EQ(entries[0].type, LogType::WARNING);
        }
    }
}

TEST(FaceDataLookup, FindsTheBaseFaceMeshOfTheAskedVersionOrWarns) {
    TrackingData withMesh;
    withMesh.faceTrackingData.baseFaceMesh = std::make_shared<BaseFaceMesh>();
    withMesh.faceTrackingData.baseFaceMesh->version = 3;
    const TrackingData withoutMesh;
    struct Case {
        const TrackingData* data;
        std::int32_t version;
        bool found;
        const char* warning;
    };
    // A missing mesh has its own warning, separate from a version mismatch, so version 0 is not
    // taken as a match for no mesh.
    const Case cases[] = {
        {&withMesh, 3, true, nullptr},
        {&withMesh, 2, false, "Wrong face mesh version in tracking data. Expected 2, actual 3\n"},
        {&withoutMesh, 0, false, "Base face mesh is not available\n"},
        {nullptr, 3, false, "Tracking data is not ready\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Testing::LogCapture log;
        // Comparing addresses shows that the lookup returns the stored mesh itself and not a copy.
        EXPECT_EQ(getBaseFaceMesh(c.data, c.version), c.found ? withMesh.faceTrackingData.baseFaceMesh.get() : nullptr);
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(entries[0].text, c.warning);
            EXPECT_EQ(entries[0].type, LogType::WARNING);
        }
    }
}

}  // namespace
}  // namespace BV
