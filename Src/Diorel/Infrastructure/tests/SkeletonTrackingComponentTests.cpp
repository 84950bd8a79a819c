// The skeleton tracking component: its requirement and parameters, the frame's
// skeletons copied and queried by index with their messages, the model's checks
// (a failing setModel keeps the model before), reading, writing and copying, and
// the script enum's values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using BV::Diorel::Components::SkeletonTracking;
using BV::Diorel::Testing::StoreLens;

namespace {

// A frame with no faces that carries only tracking data. getTrackingData returns a pointer to its
// own member, valid only as long as the frame lives.
class Frame final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data; }
    BV::TrackingData data;
};

// Opens a lens scene with one root object that holds the component under test. The tests reach
// that component both directly from C++ and through script.
struct SkeletonLens {
    SkeletonLens() {
        lens.folder.write("models/body/dot_config.json", "{}");
        // The scene exists only after open, so the object and the component can be added only from
        // here on. The 25 ends up as the lens context's visibility.
        lens.open(nullptr, 25);
        object = lens.scene->addSceneObject("body");
        component = std::make_shared<SkeletonTracking>();
        object->addComponent(component);
    }
    // Makes an asset whose name is relative to the temporary lens folder. The name may be a
    // directory, as with "models/body".
    std::shared_ptr<Primitives::BinAsset> asset(const std::string& name) {
        auto provider = std::make_shared<Resources::BinFileProvider>(
            lens.scene.get(),
            BV::IO::FileInfo(name, lens.folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE));
        return std::make_shared<Primitives::BinAsset>(lens.scene.get(), BV::uid(), provider);
    }
    // Binds s to the component on the first root object, then runs the body as part of one
    // function, so the body has to return its result.
    std::string script(const std::string& body) {
        return lens.run("var s = scene.getRootObject(0).getComponent('Component.SkeletonTracking'); " + body);
    }

    // Declared first and so destroyed last: the component and object references are released
    // before the scene goes.
    StoreLens lens;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<SkeletonTracking> component;
};

// Two skeletons: the first with the nose and the left eye, the second empty.
std::unique_ptr<Frame> twoSkeletons() {
    auto frame = std::make_unique<Frame>();
    OE::Skeleton::Skeleton first;
    // 0.25 and 0.75 are exact in binary floating point, so a script prints them back as
    // "0.25,0.75" without rounding digits.
    first.setJoint(OE::Skeleton::Nose, {0.25f, 0.75f, 0.9f});
    first.setJoint(OE::Skeleton::LeftEye, {0.5f, 0.125f, 0.8f});
    frame->data.skeletons->push_back(first);
    // A default skeleton has no joints, yet it counts: index 1 is valid and every joint asked of
    // it is absent.
    frame->data.skeletons->emplace_back();
    return frame;
}

TEST(SkeletonTrackingComponent, CopiesTheFrameSkeletonsAndAnswersByIndex) {
    SkeletonLens s;
    SkeletonTracking& c = *s.component;
    // One bit of the requirement mask, bit 27, set even though no model has been given.
    EXPECT_EQ(c.getTrackingRequirement(), 0x8000000u);
    BV::TrackingParameters parameters;
    c.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.skeletonParameters->modelPath.empty()) << "no model, no path";

    const auto frame = twoSkeletons();
    c.onTrackingDataUpdated(frame.get());
    c.onTrackingDataUpdated(nullptr);  // a frame without tracking data keeps the last skeletons
    ASSERT_EQ(c.getSkeletonCount(), 2u);
    // Two checks are told apart. A skeleton index outside 0 to 1 throws the index message from
    // either method, whereas a joint the skeleton lacks makes hasJointAtIndex return false and
    // getJointAtIndex throw. The raw number 14 works as LeftEye, but the string 'Nose' is refused
    // and not looked up by name.
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"return s.getSkeletonCount();", "2"},
        {"var p = s.getJointAtIndex(SkeletonJointType.Nose, 0); return p.x + ',' + p.y;", "0.25,0.75"},
        {"return s.hasJointAtIndex(SkeletonJointType.LeftEye, 0) + ' ' + s.hasJointAtIndex(14, 0);", "true true"},
        {"return s.hasJointAtIndex(SkeletonJointType.RightEye, 0) + ' ' + s.hasJointAtIndex(0, 1);", "false false"},
        {"try { s.getJointAtIndex(SkeletonJointType.Neck, 0); } catch (e) { return e.message; }",
         "Joint doesn't exist for skeleton"},
        // A number past the joints names a joint no skeleton has.
        {"return s.hasJointAtIndex(99, 0) + ' ' + s.hasJointAtIndex(-1, 0);", "false false"},
        {"try { s.getJointAtIndex(99, 0); } catch (e) { return e.message; }", "Joint doesn't exist for skeleton"},
        {"try { s.hasJointAtIndex('Nose', 0); } catch (e) { return e.message; }",
         "Argument 0: Value is not a number (enum)"},
        {"try { s.hasJointAtIndex(0, 2); } catch (e) { return e.message; }",
         "Invalid index. Skeleton index must be lower than number of skeletons"},
        {"try { s.getJointAtIndex(0, -1); } catch (e) { return e.message; }",
         "Invalid index. Skeleton index must be lower than number of skeletons"},
        {"try { return s.model; } catch (e) { return e.message; }", "Model path is not set."},
    };
    for (const auto& test : cases)
        EXPECT_EQ(s.script(test.body), test.expected) << test.body;

    // Unlike the null frame above, this one has tracking data with an empty skeleton list, so it
    // replaces the two skeletons with none. Index 0 is then out of range and hasJointAtIndex
    // throws instead of returning false.
    Frame empty;
    c.onTrackingDataUpdated(&empty);
    EXPECT_EQ(c.getSkeletonCount(), 0u);
    EXPECT_THROW(c.hasJointAtIndex(OE::Skeleton::Nose, 0), BV::Exception);
}

TEST(SkeletonTrackingComponent, TheJointEnumKeepsItsValues) {
    SkeletonLens s;
    // Scripts may pass these as plain numbers, so a changed value would silently select another
    // joint. A name absent from the enum would join as an empty string and leave a gap in the
    // text.
    EXPECT_EQ(s.script("var t = SkeletonJointType; return [t.Nose, t.Neck, t.RightShoulder, t.RightElbow, "
                       "t.RightWrist, t.LeftShoulder, t.LeftElbow, t.LeftWrist, t.RightHip, t.RightKnee, "
                       "t.RightAnkle, t.LeftHip, t.LeftKnee, t.LeftAnkle, t.LeftEye, t.RightEye, t.LeftEar, "
                       "t.RightEar].join(' ');"),
              "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
}

TEST(SkeletonTrackingComponent, ANullModelIsRefusedAndAnUnloadedOneIsKeptWithTheError) {
    SkeletonLens s;
    SkeletonTracking& c = *s.component;
    const auto model = s.asset("models/body");
    c.setModel(model);
    EXPECT_EQ(c.getModel(), model);
    BV::TrackingParameters parameters;
    c.updateTrackingParameters(parameters);
    // The path handed to tracking is the asset's directory, not the dot_config.json inside it.
    EXPECT_EQ(parameters.skeletonParameters->modelPath, s.lens.folder.path() + "/models/body");

    // Without a file provider the asset has nothing to load from, which makes it a non-null model
    // that cannot be acquired.
    const auto unloaded = std::make_shared<Primitives::BinAsset>(s.lens.scene.get(), BV::uid(), nullptr);
    // The order of the cases matters. The null asset is refused before anything is stored, so the
    // good model is still there; the unloaded asset then replaces it although setModel throws.
    // Swapped, the null case would find the unloaded asset as its model.
    const struct {
        std::shared_ptr<Primitives::BinAsset> asset;
        const char* message;
        std::shared_ptr<Primitives::BinAsset> modelAfter;
    } cases[] = {
        {nullptr, "setModelPath: could not capture model", model},
        {unloaded, "setModelPath: could not acquire bin asset", unloaded},
    };
    for (const auto& test : cases) {
        try {
            c.setModel(test.asset);
            ADD_FAILURE() << "no exception for " << test.message;
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), test.message);
        }
        EXPECT_EQ(c.getModel(), test.modelAfter) << test.message;
    }
    // The unloaded asset puts no path into the parameters.
    BV::TrackingParameters afterwards;
    // Fresh parameters are needed: the earlier ones already hold the path of the good model, so an
    // update that writes nothing would go unnoticed in them.
    c.updateTrackingParameters(afterwards);
    EXPECT_TRUE(afterwards.skeletonParameters->modelPath.empty());
    // A script's null reaches the same check as a null pointer from C++, and the exception's text
    // arrives as the script error's message.
    EXPECT_EQ(s.script("try { s.model = null; } catch (e) { return e.message; }"),
              "setModelPath: could not capture model");
}

TEST(SkeletonTrackingComponent, ACopyHasNoModelAndTheTypeIsMadeByName) {
    SkeletonLens s;
    // The source gets a model and two skeletons first, so the copy's lack of both shows that
    // neither is carried over.
    s.component->setModel(s.asset("models/body"));
    const auto frame = twoSkeletons();
    s.component->onTrackingDataUpdated(frame.get());
    auto target = s.lens.scene->addSceneObject("copy");
    auto* copy = dynamic_cast<SkeletonTracking*>(s.component->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_THROW(copy->getModel(), BV::Exception);
    EXPECT_EQ(copy->getSkeletonCount(), 0u);
    EXPECT_TRUE(copy->isOfType("Component.SkeletonTracking"));
    // A type also answers to its base name, but not to that of a sibling component.
    EXPECT_TRUE(copy->isOfType("Component"));
    EXPECT_FALSE(copy->isOfType("Component.ObjectTracking"));
    // Creates a second component on the root object by type name; its count of 0 shows that it
    // starts without the skeletons the first one received.
    EXPECT_EQ(s.script("var c = scene.getRootObject(0).createComponent('Component.SkeletonTracking'); "
                       "return c.getTypeName() + ' ' + c.getSkeletonCount();"),
              "Component.SkeletonTracking 0");
}

// A scene file without "modelAsset" leaves the component without a model, even one set before.
TEST(SkeletonTrackingComponent, ReadingWithoutAModelKeyDropsTheModel) {
    SkeletonLens s;
    auto component = std::make_shared<SkeletonTracking>(BV::uid());  // not yet awake
    // Set before reading, so the throw at the end proves that read cleared the model and not
    // merely that none was ever given.
    component->setModel(s.asset("models/body"));
    Serialization::BinarySerializer writer;
    writer.begin("skeleton");
    SkeletonTracking fresh;
    // The qualified call skips virtual dispatch and writes only the base component's part, which
    // yields data with no "modelAsset" key.
    fresh.Component::write(&writer);
    writer.end();
    std::vector<char> bytes;
    // The bytes are complete only after close. The reader then has to open the same "skeleton"
    // section that the writer made before the component can read from it.
    writer.close(bytes);

    Serialization::BinaryDeserializer reader(bytes, s.lens.scene.get());
    reader.begin("skeleton");
    component->read(&reader);
    reader.end();
    EXPECT_THROW(component->getModel(), BV::Exception);
}

}  // namespace
