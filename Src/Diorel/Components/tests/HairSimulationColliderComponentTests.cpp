/*
 * Drives a hair collider component on the scene object "head" and checks its level-set grid, its
 * bounds and its transforms. Grids reach it as files: a helper saves a small grid to a temporary
 * folder, wraps the file in an asset, and setAsset loads it into the component. Offset and scale
 * belong to the component, not to the file, so they outlast a change of asset and apply to the
 * next load. The remaining tests reach the same state through scripts, through a copied component
 * and through saved scenes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Components {
namespace {

using Primitives::HairSimulationColliderAsset;

// Gives each test a fresh scene whose "head" object owns the component under test.
class HairColliderComponent : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = Testing::makeScene();
        owner_ = scene_->addSceneObject("head");
        component_ = std::dynamic_pointer_cast<HairSimulationColliderComponent>(
            owner_->createComponent(std::string(HairSimulationColliderComponent::typeNameString)));
        // A failed cast leaves a null pointer; the fatal assertion in SetUp keeps the test body
        // from running with it.
        ASSERT_TRUE(component_);
    }

    // A level-set file with the given row of cell values, as the collider writes it.
    std::shared_ptr<HairSimulationColliderAsset> asset(const std::string& name, std::vector<float> values) {
        CoreSimulation::LevelsetCollider grid;
        grid.cellSize = 1.0f;
        // The size has to be read before the values are moved into the grid below.
        grid.gridSize = {static_cast<int>(values.size()), 1, 1};
        grid.distances = std::move(values);
        grid.boundsMin = glm::vec3(-1.0f);
        grid.boundsMax = glm::vec3(1.0f);
        // A fatal ASSERT cannot be used here, because it returns void and this helper returns a
        // pointer.
        EXPECT_TRUE(grid.save(folder_.file(name), false));
        return assetFor(name);
    }

    // Does not create or check the file, so a test can point an asset at a damaged file, or make a
    // second asset for a file that another one already uses.
    std::shared_ptr<HairSimulationColliderAsset> assetFor(const std::string& name) {
        auto provider = std::make_shared<Resources::BinFileProvider>(
            scene_.get(), IO::FileInfo(name, folder_.path() + "/", Serialization::FileLocation::ABSOLUTE));
        return std::make_shared<HairSimulationColliderAsset>(scene_.get(), BV::uid(), provider);
    }

    // Declared first and so destroyed last, after the scene and the component that were given
    // files in it.
    QuorTesting::TempFolder folder_;
    std::unique_ptr<Scene> scene_;
    std::shared_ptr<SceneObject> owner_;
    std::shared_ptr<HairSimulationColliderComponent> component_;
};

TEST_F(HairColliderComponent, LoadsItsAssetAndCountsInsideCells) {
    EXPECT_EQ(component_->getGridVertexCount(), 0);
    EXPECT_EQ(component_->getOffset(), glm::vec3(0.0f));
    EXPECT_EQ(component_->getScale(), glm::vec3(1.0f));

    // Values above the default threshold (√3 + 1) are not stored: NaN and 9 read back as it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto grid = asset("grid.bin", {-1.0f, 0.0f, 0.5f, nan});
    component_->setAsset(grid);
    EXPECT_EQ(component_->getAsset(), grid);
    // Each cell at or below zero counts for 24 vertices. Of the four values -1 and 0 qualify, so 2
    // * 24 = 48; a value of exactly 0 is inside.
    EXPECT_EQ(component_->getGridVertexCount(), 48);
    EXPECT_EQ(component_->get().gridSize, glm::ivec3(4, 1, 1));

    // A refused file is stored as the asset all the same; the count keeps its value.
    folder_.write("bad.bin", std::string(10, '\0'));
    auto bad = assetFor("bad.bin");
    // The asset is replaced before the load fails, while the grid is left as it was. After the
    // exception getAsset and get therefore describe different files.
    EXPECT_THROW(component_->setAsset(bad), Exception);
    EXPECT_EQ(component_->getAsset(), bad);
    EXPECT_EQ(component_->getGridVertexCount(), 48);
    EXPECT_EQ(component_->get().distances.size(), 4u);

    // No asset empties the grid and keeps offset, scale and bounds.
    component_->setOffset({1, 0, 0});
    component_->setAsset(nullptr);
    EXPECT_FALSE(component_->getAsset());
    EXPECT_EQ(component_->getGridVertexCount(), 0);
    EXPECT_TRUE(component_->get().distances.empty());
    EXPECT_EQ(component_->get().gridSize, glm::ivec3(0));
    EXPECT_EQ(component_->getOffset(), glm::vec3(1, 0, 0));
    // The file's box starts at -1 on each axis and the offset adds 1 to x. Clearing the asset does
    // not take the box back to its empty state.
    EXPECT_EQ(component_->get().boundsMin, glm::vec3(0, -1, -1));
}

TEST_F(HairColliderComponent, OffsetAndScaleMoveTheBounds) {
    // Empty bounds: only the settings change.
    component_->setOffset({1, 2, 3});
    component_->setScale({0.0f, 2.0f, 1.0f});
    // A scale of zero is replaced by the float epsilon; the other two components pass unchanged.
    EXPECT_EQ(component_->getScale(), glm::vec3(1.1920929e-7f, 2.0f, 1.0f));
    EXPECT_EQ(component_->get().boundsMin.x, std::numeric_limits<float>::max());
    // Back to neutral settings, so that the box loaded next equals the one in the file.
    component_->setOffset({0, 0, 0});
    component_->setScale({1, 1, 1});

    component_->setAsset(asset("box.bin", {-1.0f, 0.5f}));
    ASSERT_EQ(component_->get().boundsMin, glm::vec3(-1.0f));
    component_->setOffset({1, 0, 0});
    EXPECT_EQ(component_->get().boundsMin, glm::vec3(0, -1, -1));
    EXPECT_EQ(component_->get().boundsMax, glm::vec3(2, 1, 1));
    component_->setScale({2, 2, 2});
    // The scale works on the file's box and the offset is added after it: x runs from -1 * 2 + 1 =
    // -1 to 1 * 2 + 1 = 3. Doubling the already shifted box would give 0 to 4 instead.
    EXPECT_EQ(component_->get().boundsMin, glm::vec3(-1, -2, -2));
    EXPECT_EQ(component_->get().boundsMax, glm::vec3(3, 2, 2));

    // A later load maps the file's box by the settings already in place.
    component_->setAsset(asset("again.bin", {-1.0f}));
    EXPECT_EQ(component_->get().boundsMin, glm::vec3(-1, -2, -2));
}

TEST_F(HairColliderComponent, TransformsFollowTheOwnerByCoreVersion) {
    owner_->getTransform()->setLocalScale({2, 3, 4});
    owner_->getTransform()->setLocalPosition({1, 0, 0});
    // These two versions lie on either side of the switch: from 99 on the owner's scale enters the
    // matrix, while at 98 the diagonal stays 1. The position is the same in both.
    for (const int version : {98, 99}) {
        scene_->getCoreVersionChecks()->coreVersion = version;
        component_->resetTransform();
        const auto& current = component_->get().currentTransform;
        const auto& previous = component_->get().previousTransform;
        EXPECT_EQ(current.position, glm::vec3(1, 0, 0));
        // A reset writes the owner's place into both transforms, so no movement is left between
        // them.
        EXPECT_EQ(previous.position, glm::vec3(1, 0, 0));
        const glm::vec3 diagonal(current.matrix[0][0], current.matrix[1][1], current.matrix[2][2]);
        EXPECT_EQ(diagonal, version >= 99 ? glm::vec3(2, 3, 4) : glm::vec3(1.0f)) << version;
        EXPECT_EQ(current.matrix[3][3], 1.0f);
        // glm indexes by column first, so this is the x part of the y axis, zero because the owner
        // is not rotated.
        EXPECT_EQ(current.matrix[1][0], 0.0f);
    }
    owner_->getTransform()->setLocalPosition({5, 0, 0});
    component_->updateTransform();
    owner_->getTransform()->setLocalPosition({7, 0, 0});
    component_->updateTransform();
    // Each update moves the current transform into the previous one before it reads the owner.
    // After the steps to 5 and 7 the pair holds exactly those two.
    EXPECT_EQ(component_->get().previousTransform.position, glm::vec3(5, 0, 0));
    EXPECT_EQ(component_->get().currentTransform.position, glm::vec3(7, 0, 0));
}

// Scripts set a collider asset; any other value clears it, as null does.
TEST_F(HairColliderComponent, ScriptAssetTakesAnyOtherValueAsNull) {
    Scene* scene = scene_.get();
    auto component = component_;
    auto owner = owner_;
    auto grid = asset("grid.bin", {-1.0f, 0.5f});
    auto& binder = scene->getScriptManager()->getBinder();
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.addNativeFunction(
        "collider", [component] { return component; }, PUBLIC);
    binder.addNativeFunction(
        "grid", [grid] { return grid; }, PUBLIC);
    binder.addNativeFunction(
        "head", [owner] { return owner; }, PUBLIC);
    // The list mixes plain script values with native objects of the wrong type, which must also
    // clear the asset and not raise an error.
    for (const char* value : {"null", "undefined", "3", "{}", "head()", "collider()"}) {
        SCOPED_TRACE(value);
        // Set anew for each value; otherwise only the first round would show that the assignment
        // clears anything.
        component->setAsset(grid);
        // An assignment expression yields its right-hand side, so the comma expression reads the
        // property again to get what the component really stored.
        EXPECT_EQ(Testing::evalScript(*scene, std::string("(collider().asset = ") + value + ", collider().asset)"),
                  "null");
        EXPECT_FALSE(component->getAsset());
        EXPECT_EQ(component->getGridVertexCount(), 0);
    }
    EXPECT_EQ(Testing::evalScript(*scene, "(collider().asset = grid(), collider().asset !== null)"), "true");
    EXPECT_EQ(component->getAsset(), grid);
    EXPECT_EQ(component->getGridVertexCount(), 24);

    auto gone = assetFor("grid.bin");
    // The function captures a weak pointer, which leaves the local variable as the owner that the
    // test can drop.
    binder.addNativeFunction(
        "gone", [weak = std::weak_ptr<HairSimulationColliderAsset>(gone)] { return weak; }, PUBLIC);
    // The script must take its wrapper while the asset is alive. After the reset the wrapper still
    // exists but its native object does not, which raises an error and, unlike null, keeps the old
    // asset.
    Testing::evalScript(*scene, "globalThis.held = gone()");
    gone.reset();
    EXPECT_EQ(Testing::evalScript(*scene, "collider().asset = held"), "ERROR: Argument 0: Native object was null");
    EXPECT_EQ(component->getAsset(), grid);
}

TEST_F(HairColliderComponent, CopiesLoadTheirOwnColliderWithTheSettings) {
    component_->setAsset(asset("copy.bin", {-1.0f, -2.0f}));
    component_->setOffset({0, 1, 0});
    component_->setScale({2, 2, 2});
    auto target = scene_->addSceneObject("target");
    auto* copy = dynamic_cast<HairSimulationColliderComponent*>(component_->copy(target.get(), nullptr));
    ASSERT_TRUE(copy);
    EXPECT_NE(&copy->get(), &component_->get());
    EXPECT_EQ(copy->getGridVertexCount(), 48);
    EXPECT_EQ(copy->getOffset(), glm::vec3(0, 1, 0));
    EXPECT_EQ(copy->getScale(), glm::vec3(2.0f));
    // Both boxes start at -1 * 2 + (0, 1, 0) = (-2, -1, -2). Equality shows that the copy applied
    // offset and scale once, not again on top of a mapped box.
    EXPECT_EQ(copy->get().boundsMin, component_->get().boundsMin);

    // The scene form keeps the settings (absolute files cannot be written into it).
    component_->setAsset(nullptr);
    copy->setAsset(nullptr);
    for (auto form : {Testing::SceneForm::Binary, Testing::SceneForm::Flat}) {
        auto loaded = Testing::roundTrip(*scene_, form);
        auto read = Testing::findComponent<HairSimulationColliderComponent>(*loaded, "head");
        ASSERT_TRUE(read) << Testing::formName(form);
        EXPECT_EQ(read->getOffset(), glm::vec3(0, 1, 0));
        EXPECT_EQ(read->getScale(), glm::vec3(2.0f));
    }
}

}  // namespace
}  // namespace BV::Diorel::Components
