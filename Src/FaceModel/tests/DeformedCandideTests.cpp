/*
 * Builds stretch units from structs and from text files, blends them by weight into a Candide
 * model's vertices and probes the limits on what the model accepts. Each test starts with a fresh
 * model without units, and the order in which units are added decides which weight drives which
 * unit. The vertices from getShapedAndActionsVertices serve as the undeformed base that
 * getDeformatedVertices is compared with. A refused unit has to throw and leave the unit count as
 * it was.
 */
#include "Src/Common/Exceptions.h"
#include "Src/FaceModel/Candide/Deformation.h"
#include "Src/FaceModel/Candide/DeformedCandide.h"
#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace BV {
namespace {

// The deformed model is large (128 unit records): kept on the heap.
class DeformedCandideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before the model is constructed, so that the folder is already in place when
        // the constructor runs.
        Testing::registerFaceCoreResources();
        model_ = std::make_unique<DeformedCandide>();
    }

    // The 1.0f is the same for every unit built here, so the expected offsets come from the points
    // and the weights alone.
    static Deformation feature(const std::string& name, std::vector<StretchPoint> points) {
        return Deformation{name, 1.0f, std::move(points)};
    }

    std::unique_ptr<DeformedCandide> model_;
    QuorTesting::TempFolder folder_;
};

TEST_F(DeformedCandideTest, WeightsMoveTheUnitsVerticesAndMissingWeightsCountZero) {
    ASSERT_EQ(model_->getVerticesCount(), 115u);
    EXPECT_EQ(model_->deformationUnitsCount, 0u);
    // The second point has 0.0f in its middle field and is still expected to move below, so that
    // field does not scale the offset.
    model_->addDeformationUnit(feature("Nose", {{5, 1.0f, {1.0f, 0.0f, 0.0f}}, {7, 0.0f, {0.0f, 2.0f, 0.0f}}}));
    model_->addDeformationUnit(feature("Chin", {{5, 1.0f, {0.0f, 0.0f, 1.0f}}}));
    model_->addDeformationUnit(feature("Empty", {}));
    model_->addDeformationUnit(feature("Unweighted", {{9, 1.0f, {5.0f, 5.0f, 5.0f}}}));

    const glm::vec3* base = model_->getShapedAndActionsVertices();
    const glm::vec3 v5 = base[5], v7 = base[7], v9 = base[9];
    // Three weights for four units: the last one counts 0.
    model_->setDeformationUnits({0.5f, 2.0f, 10.0f});
    const glm::vec3* deformed = model_->getDeformatedVertices();
    // Vertex 5 belongs to two units and their offsets add up: 0.5 * (1, 0, 0) + 2 * (0, 0, 1) =
    // (0.5, 0, 2).
    EXPECT_EQ(deformed[5], v5 + glm::vec3(0.5f, 0.0f, 2.0f));
    EXPECT_EQ(deformed[7], v7 + glm::vec3(0.0f, 1.0f, 0.0f));
    // The weight 10 falls on the unit without points, so it moves nothing.
    EXPECT_EQ(deformed[9], v9);
    EXPECT_EQ(deformed[0], base[0]);

    // Projections follow the deformed vertices only while units are supported.
    const float projectedDeformed = model_->getOrthogonalProjection()[5].x;
    model_->setSupportedDeformationUnits(false);
    model_->setDeformationUnits({1.0f, 1.0f});
    // Switching support off does not stop the blending: the vertices follow the new weights while
    // the projection goes back to the base position.
    EXPECT_EQ(model_->getDeformatedVertices()[5], v5 + glm::vec3(1.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(model_->getOrthogonalProjection()[5].x, v5.x);
    // Copied as a number before the switch, so it still shows the shift under the first weight,
    // 0.5.
    EXPECT_FLOAT_EQ(projectedDeformed, v5.x + 0.5f);

    model_->setSupportedDeformationUnits(true);
    model_->setDeformationUnits({0.0f, 0.0f, 0.0f, 0.0f});
    // Zero weights must restore the base exactly, with nothing left over from the earlier weights.
    // The base pointer from the start is still used here, so blending must not write into those
    // vertices.
    for (std::size_t i = 0; i < model_->getVerticesCount(); ++i)
        ASSERT_EQ(model_->getDeformatedVertices()[i], base[i]) << i;
}

TEST_F(DeformedCandideTest, NamesTextFilesClearingAndCopies) {
    // A name keeps at most 31 characters: 40 go in and 31 come back.
    model_->addDeformationUnit(feature(std::string(40, 'n'), {{1, 1.0f, {1.0f, 0.0f, 0.0f}}}));
    // The optional '#' line gives the name, with the blanks around it removed. Then come the
    // number of points and, for each, a vertex index and an offset: vertex 4 moves by 2 along z.
    model_->addDeformationUnit(folder_.write("named.txt", "#   Head height  \n2\n3 0 1 0\n4 0 0 2\n"));
    // Without a '#' line the file starts with the count and the unit's name is empty.
    model_->addDeformationUnit(folder_.write("plain.txt", "1\n6 1 1 1\n"));
    EXPECT_EQ(model_->getDeformationUnitsName(), (std::vector<std::string>{std::string(31, 'n'), "Head height", ""}));

    model_->setDeformationUnits({0.0f, 1.0f, 1.0f});
    const glm::vec3* base = model_->getShapedAndActionsVertices();
    EXPECT_EQ(model_->getDeformatedVertices()[4], base[4] + glm::vec3(0.0f, 0.0f, 2.0f));
    EXPECT_EQ(model_->getDeformatedVertices()[6], base[6] + glm::vec3(1.0f));

    auto copy = std::make_unique<DeformedCandide>(*model_);
    EXPECT_EQ(copy->getDeformationUnitsName(), model_->getDeformationUnitsName());

    model_->clearDeformationUnits();
    model_->addDeformationUnit(feature("Only", {}));
    EXPECT_EQ(model_->getDeformationUnitsName(), std::vector<std::string>{"Only"});
    // The copy owns its units: clearing the original and adding to it leaves the copy's three in
    // place.
    EXPECT_EQ(copy->getDeformationUnitsName().size(), 3u);

    try {
        model_->addDeformationUnit(folder_.file("missing.txt"));
        FAIL() << "a missing unit file was accepted";
    } catch (const FilterException& error) {
        EXPECT_EQ(error.description, "StretchFilter: Can't open file");
        EXPECT_EQ(error.additionalInfo, folder_.file("missing.txt"));
    }
    // The failed load must not use up a slot, so just "Only" is counted.
    EXPECT_EQ(model_->deformationUnitsCount, 1u);
}

// Units past the model's storage would be written into it every frame.
TEST_F(DeformedCandideTest, RefusesUnitsPastTheModel) {
    // A unit holds up to 116 points, as "Fits" shows below, so 117 is the first refused count.
    const std::vector<StretchPoint> tooMany(117, StretchPoint{1, 1.0f, {}});
    struct Case {
        const char* what;
        Deformation deformation;
    };
    // Vertex indices run from 0 to 114; 115 and -1 are the nearest values outside that range.
    const std::vector<Case> cases = {
        {"117 points", feature("Many", tooMany)},
        {"vertex 115", feature("Past", {{115, 1.0f, {}}})},
        {"vertex -1", feature("Negative", {{-1, 1.0f, {}}})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(model_->addDeformationUnit(c.deformation), Exception) << c.what;
    // Text files are held to the same limits. A count of 117 is refused even though no points
    // follow it.
    EXPECT_THROW(model_->addDeformationUnit(folder_.write("past.txt", "# Past\n1\n200 1 0 0\n")), Exception);
    EXPECT_THROW(model_->addDeformationUnit(folder_.write("many.txt", "117\n")), Exception);
    // Here a finished record goes straight to a slot, so this call has to check the vertex indices
    // and the slot number itself. Slots run from 0 to 127.
    CandideDeformationUnit bad{};
    bad.entryCount = 1;
    bad.vertexIndices[0] = 500;
    EXPECT_THROW(model_->processDeformationUnit(0, bad), Exception);
    EXPECT_THROW(model_->processDeformationUnit(128, CandideDeformationUnit{}), Exception);
    EXPECT_EQ(model_->deformationUnitsCount, 0u);

    // The limit counts entries, not distinct vertices: the same vertex 116 times is accepted.
    model_->addDeformationUnit(feature("Fits", std::vector<StretchPoint>(116, StretchPoint{1, 1.0f, {}})));
    for (int i = 1; i < 128; ++i)
        model_->addDeformationUnit(feature("Unit", {}));
    // "Fits" and the 127 units of the loop fill all 128 slots, so this would be the 129th.
    EXPECT_THROW(model_->addDeformationUnit(feature("Last", {})), Exception);
    EXPECT_EQ(model_->deformationUnitsCount, 128u);
}

}  // namespace
}  // namespace BV
