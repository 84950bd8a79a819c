// The eye colour visual over its colour eye provider, and the old eye component that
// only loads: tracking needs, ranges, the "landmarks" section, copies, script members
// by level and the deprecation warning.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Tracking/Eye.h"
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Components::Eye;
using BV::Diorel::Components::EyeColorVisual;

namespace {

// Drives the eye colour visual and the older eye component through their setters, scene sections,
// copies and scripts, and reads the effect back from the provider's flags, the written bytes or
// the log. The helpers wrap each component in an "eye" section: landmarksSection() builds one by
// hand, readInto() loads it, written() saves a component and eyeIndexIn() picks the stored eye out
// of the bytes. Refusals are compared by exception text, with an empty string standing for no
// exception.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Writing the section by hand lets a test store values the setters would refuse, such as face
// index 65536.
std::vector<char> landmarksSection(int faceIndex, int eyeIndex) {
    Serialization::BinarySerializer writer;
    writer.begin("eye");
    writer.begin("landmarks");
    writer.writeInt32("faceIndex", faceIndex);
    writer.writeInt32("eyeIndex", eyeIndex);
    writer.writeBool("enableRotation", true);
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// The component reads from inside an open section, so "eye" has to be entered first and left
// afterwards, matching the nesting that landmarksSection and written produce.
template <typename T>
void readInto(T& component, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("eye");
    component.read(&reader);
    reader.end();
}

template <typename T>
std::vector<char> written(T& component) {
    Serialization::BinarySerializer writer;
    writer.begin("eye");
    component.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

int eyeIndexIn(const std::vector<char>& bytes) {
    // No scene is passed, as only a plain integer is read and there are no references to resolve.
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    reader.begin("eye");
    reader.begin("landmarks");
    const int index = reader.readInt32("eyeIndex");
    reader.end();
    reader.end();
    return index;
}

// The two low flag bits choose the eyes: 2 is the right eye alone, 3 is both and 0 is neither. The
// mask drops the provider's other flags.
uint8_t eyes(const EyeColorVisual& visual) { return visual.getProvider()->settings().flags & 3; }

}  // namespace

TEST(EyeColorVisual, SceneFileEyesTrackingAndRanges) {
    auto scene = Testing::makeScene(25);
    auto visual = std::make_shared<EyeColorVisual>(BV::uid());
    readInto(*visual, landmarksSection(2, 1), scene.get());
    EXPECT_EQ(eyes(*visual), 2) << "the right eye only";
    EXPECT_TRUE(visual->isRotationEnabled());
    // The eye is stored as an index, not as the flag bits: flags of 2 go back to the file as 1,
    // the value they were read from.
    EXPECT_EQ(eyeIndexIn(written(*visual)), 1);

    BV::TrackingParameters parameters;
    parameters.faceParameters.numberOfFaces = 1;
    visual->updateTrackingParameters(parameters);
    // Face index 2 needs three faces, 2 + 1, so the request for one face is raised.
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 3u);
    // One bit is tested, so other requirements in the mask do not disturb the check.
    EXPECT_EQ(parameters.faceParameters.requirementMask & 0x4u, 0x4u);
    EXPECT_EQ(visual->getTrackingRequirement(), 1u);

    {
        // A refused index reaches the caller as its exception alone: nothing is logged.
        BV::Testing::LogCapture log;
        // These are the values just outside the accepted range of 0 to 127.
        for (int bad : {-1, 128})
            EXPECT_EQ(failureOf([&] { visual->setFaceIndex(bad); }), "Face index is out of range") << bad;
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
    // The refused values left the index read from the section in place.
    EXPECT_EQ(visual->getFaceIndex(), 2);
    visual->setFaceIndex(127);
    EXPECT_EQ(visual->getFaceIndex(), 127);

    // A scene-file index past the setter's range would wrap in the provider's 16 bits.
    auto wrapped = std::make_shared<EyeColorVisual>(BV::uid());
    // 65536 is 2 to the 16th, so cut to 16 bits it would become 0 and pass for the first face. The
    // range has to be checked on the full value while reading.
    EXPECT_EQ(failureOf([&] { readInto(*wrapped, landmarksSection(65536, 0), scene.get()); }),
              "Face index is out of range");
}

TEST(EyeColorVisual, AwakeCopyAndText) {
    auto scene = Testing::makeScene(25);
    auto object = scene->addSceneObject("Eyes");
    auto visual = std::make_shared<EyeColorVisual>(BV::uid());
    // Stored on purpose with a different space: once the visual is attached it must report screen
    // space regardless.
    visual->setStoredRenderingSpace(Primitives::RenderingSpace::WorldSpace);
    object->addComponent(visual);
    ASSERT_NE(visual->getProvider(), nullptr);
    EXPECT_EQ(visual->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);
    EXPECT_NE(visual->getRenderMesh(), nullptr);

    visual->setFaceIndex(5);
    // Edits the provider's settings in place, reaching a state in which neither eye is chosen.
    visual->getProvider()->settings().flags &= ~3;  // neither eye
    auto target = scene->addSceneObject("Copy");
    auto* copy = dynamic_cast<EyeColorVisual*>(visual->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // With a provider of its own, later changes to the copy do not reach the original.
    EXPECT_NE(copy->getProvider(), visual->getProvider());
    EXPECT_EQ(copy->getFaceIndex(), 5);
    EXPECT_EQ(eyes(*copy), 3) << "neither eye becomes both";
    // The original still has neither flag, and this state is written as 2, next to 1 for the right
    // eye.
    EXPECT_EQ(eyeIndexIn(written(*visual)), 2);
    for (const char* type : {"Component.EyeColorVisual", "Component.MaterialMeshVisual", "Component.BaseMeshVisual"})
        EXPECT_TRUE(copy->isOfType(type)) << type;
    const std::string text = copy->toString();
    // Rotation is off unless something turns it on; the section read in the previous test did so.
    EXPECT_NE(text.find(", faceIndex: 5, rotationEnabled: false"), std::string::npos) << text;
}

TEST(Eye, SettersSceneFileAndDeprecationWarning) {
    auto scene = Testing::makeScene(25);
    auto eye = std::make_shared<Eye>(BV::uid());
    {
        BV::Testing::LogCapture log;
        // The cast makes an enum value outside the valid ones, which the setter must catch at run
        // time.
        EXPECT_EQ(failureOf([&] { eye->setEyeIndex(static_cast<BV::Diorel::EyeIndex>(2)); }), "Invalid eye index mode");
        EXPECT_EQ(failureOf([&] { eye->setFaceIndex(128); }), "Face index is out of range");
        EXPECT_TRUE(log.lines().empty()) << "refusals throw without logging";
    }
    eye->setEyeIndex(BV::Diorel::EyeIndex::Right);
    eye->setFaceIndex(3);
    auto loaded = std::make_shared<Eye>(BV::uid());
    readInto(*loaded, written(*eye), scene.get());
    // The values set above were 3 and Right. After writing and reading, the component is back at
    // face 0 and Left, so the scene file does not carry them.
    EXPECT_EQ(loaded->getFaceIndex(), 0);
    EXPECT_EQ(loaded->getEyeIndex(), BV::Diorel::EyeIndex::Left);
    EXPECT_TRUE(loaded->isOfType("Component.Eye"));
    EXPECT_FALSE(loaded->isOfType("Component.EyeColorVisual"));

    // Capturing starts just before the component is attached, so the single warning counted below
    // comes from attaching it, not from loading.
    BV::Testing::LogCapture log;
    scene->addSceneObject("Old")->addComponent(loaded);
    EXPECT_EQ(log.count("Warning! Use of deprecated EyeComponent will have no effect."), 1u);
}

TEST(EyeVisuals, ScriptsSeeTheMembersOfTheirLevel) {
    using namespace Infrastructure::VisibilityLevel;
    // The same checks run at both levels, so the difference in what scripts see comes from the
    // level alone.
    for (int32_t level : {PUBLIC, INTERNAL}) {
        SCOPED_TRACE(level);
        auto scene = Testing::makeScene(level);
        auto visual = std::make_shared<EyeColorVisual>(BV::uid());
        auto eye = std::make_shared<Eye>(BV::uid());
        auto object = scene->addSceneObject("Eyes");
        object->addComponent(visual);
        object->addComponent(eye);
        auto& binder = scene->getScriptManager()->getBinder();
        // Published as public at both levels, so that scripts can always reach the objects and
        // only the members' own visibility varies. The lambdas capture locals by reference and are
        // called within this iteration.
        binder.addNativeFunction(
            "visual", [&] { return visual; }, PUBLIC);
        binder.addNativeFunction(
            "eye", [&] { return eye; }, PUBLIC);
        const auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };
        // Collects one digit for each expression, 1 when the script sees the member. "10000" means
        // that only the visual's faceIndex is visible.
        std::string seen;
        for (const char* expression : {"typeof visual().faceIndex", "typeof visual().rotationEnabled",
                                       "typeof eye().faceIndex", "typeof eye().eyeIndex", "typeof EyeIndex"})
            seen += eval(expression) == "undefined" ? "0" : "1";
        EXPECT_EQ(seen, level == PUBLIC ? "10000" : "11111");
        // The native exception reaches the script as an error with the same text, at both levels.
        EXPECT_EQ(eval("(function() { visual().faceIndex = 200; })()"), "ERROR: Face index is out of range");
        if (level == INTERNAL) {
            EXPECT_EQ(eval("(function() { eye().eyeIndex = EyeIndex.Right; return eye().eyeIndex; })()"), "1");
            // Read from the native object, to show that the script changed the component itself.
            EXPECT_EQ(eye->getEyeIndex(), BV::Diorel::EyeIndex::Right);
            EXPECT_EQ(eval("(function() { eye().eyeIndex = 2; })()"), "ERROR: Invalid eye index mode");
        }
    }
}
