/*
 * Exercises the mutable blend state that a material pass holds: its setters, its scene form and
 * its script face. The mode decides what the rest does, since single fields can be changed only in
 * Hardware mode and setting a mode replaces the whole state. Access per attachment also depends on
 * the graphics platform, for which a fake back end stands in, so it is created before the wrapper
 * is used. The scene tests build bytes either with the wrapper's own writer or by hand, to cover
 * older, shorter and invalid forms.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using namespace BV::Diorel::Serialization;
using BV::Diorel::Testing::failureOf;

namespace {
// Opens the "pass" block that the tests write around the state, then lets a new wrapper fill
// itself from it. Exceptions from read pass through, and the tests of bad input rely on that.
std::shared_ptr<BlendStateWrapper> readBack(const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    auto wrapper = std::make_shared<BlendStateWrapper>();
    reader.begin("pass");
    wrapper->read(&reader);
    reader.end();
    return wrapper;
}
}  // namespace

TEST(BlendStateWrapper, NewWrapperIsDisabledAndPrintsWithoutLocale) {
    BlendStateWrapper wrapper;
    EXPECT_EQ(wrapper.getBlendState(), BlendState::getPredefinedBlendState(BlendMode::Disabled));
    EXPECT_EQ(wrapper.toString(),
              "BlendState: Blend mode: Disabled, Alpha to coverage: false, Constant color: "
              "(0.000000,0.000000,0.000000,0.000000), Enabled: false, Source RGB factor: Zero, Destination RGB "
              "factor: Zero, Source alpha factor: Zero, Source destination factor: Zero, RGB operation: Add, Alpha "
              "operation: Add");
}

TEST(BlendStateWrapper, OnlyHardwareModeChangesFieldByField) {
    Testing::FakeBackend backend;
    BlendStateWrapper wrapper;
    wrapper.setBlendMode(BlendMode::Normal);
    // Outside Hardware mode the setters do nothing and report nothing, so the state still equals
    // the predefined one after all four calls.
    wrapper.setEnabled(false);
    wrapper.setSourceRgbFactor(BlendFactor::Zero);
    wrapper.setConstantColor(glm::vec4(1.0f));
    wrapper.setSourceRgbFactorIndexed(9, BlendFactor::One);  // refused before the index is looked at
    EXPECT_EQ(wrapper.getBlendState(), BlendState::getPredefinedBlendState(BlendMode::Normal));

    // From here on the setters take effect. The state has four attachments, so index 3 is the last
    // valid one, and writing it must leave index 2 alone.
    wrapper.setBlendMode(BlendMode::Hardware);
    wrapper.setEnabled(true);
    wrapper.setSourceRgbFactorIndexed(3, BlendFactor::One);
    wrapper.setRgbOperation(static_cast<BlendOperation>(20));  // stored unchecked
    EXPECT_TRUE(wrapper.getEnabled());
    EXPECT_EQ(wrapper.getSourceRgbFactorIndexed(3), BlendFactor::One);
    EXPECT_EQ(wrapper.getSourceRgbFactorIndexed(2), BlendFactor::Zero);
    // A value outside the enumeration is kept as it is and printed with a fallback text, so
    // printing such a state does not fail.
    EXPECT_NE(wrapper.toString().find("RGB operation: Unknown blend operation"), std::string::npos);
    // In Hardware mode the index is checked, and the first one past the end is refused for setters
    // and getters alike. The line break is part of the message.
    EXPECT_EQ(failureOf([&] { wrapper.setSourceRgbFactorIndexed(4, BlendFactor::One); }),
              "Color attachment index out of range blend state color attachments\n");
    EXPECT_EQ(failureOf([&] { wrapper.getEnabledIndexed(4); }),
              "Color attachment index out of range blend state color attachments\n");

    wrapper.setBlendMode(BlendMode::Hardware);
    EXPECT_EQ(wrapper.getBlendState(), BlendStateWrapper::getBlendStateInternal(BlendMode::Hardware))
        << "switching again zeroes every field";
    // The mode is checked before anything is stored, so a refused value leaves the wrapper in its
    // previous mode.
    EXPECT_EQ(failureOf([&] { wrapper.setBlendMode(static_cast<BlendMode>(16)); }), "Unknown blend mode");
    EXPECT_EQ(wrapper.getBlendMode(), BlendMode::Hardware);

    auto copy = wrapper.clone();
    copy->setEnabled(true);
    EXPECT_FALSE(wrapper.getEnabled()) << "a clone is a separate state";
}

TEST(BlendStateWrapper, SceneFormRoundTrips) {
    Testing::FakeBackend backend;
    BlendStateWrapper hardware;
    hardware.setBlendMode(BlendMode::Hardware);
    // The values touch each level of the format: the state's own flags, the constant colour, and
    // different fields of attachments 1 and 2. An equation stored in the wrong slot would break
    // the comparison.
    hardware.setAlphaToCoverageEnabled(true);
    hardware.setIndexedBlendingEnabled(true);
    hardware.setConstantColor(glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    hardware.setEnabledIndexed(1, true);
    hardware.setDestinationAlphaFactorIndexed(1, BlendFactor::OneMinusConstantAlpha);
    hardware.setAlphaOperationIndexed(2, BlendOperation::ReverseSubtract);
    auto bytes = Testing::sceneBytes([&](BinarySerializer& w) {
        w.begin("pass");
        hardware.write(&w);
        w.end();
    });
    EXPECT_EQ(readBack(bytes)->getBlendState(), hardware.getBlendState());

    BlendStateWrapper normal;
    normal.setBlendMode(BlendMode::Software);
    bytes = Testing::sceneBytes([&](BinarySerializer& w) {
        w.begin("pass");
        normal.write(&w);
        w.end();
    });
    // Looks at the raw bytes first, because a wrapper would fill the missing block from the mode
    // and hide whether it had been stored.
    BinaryDeserializer reader(bytes);
    reader.begin("pass");
    EXPECT_FALSE(reader.hasValue("blendState")) << "predefined modes store only the mode";
    reader.end();
    EXPECT_EQ(readBack(bytes)->getBlendMode(), BlendMode::Software);
}

TEST(BlendStateWrapper, ReadsLegacyAndShortForms) {
    auto opaque = Testing::sceneBytes([](BinarySerializer& w) {
        w.begin("pass");
        // The older form marks a pass as opaque with a flag, and such a pass must come out with
        // blending disabled.
        w.writeBool("opaque", true);
        w.writeInt32("blendmode", 0);
        w.end();
    });
    EXPECT_EQ(readBack(opaque)->getBlendMode(), BlendMode::Disabled);

    auto twoEquations = Testing::sceneBytes([](BinarySerializer& w) {
        w.begin("pass");
        // 15 is Hardware, the mode whose fields are stored one by one, so the blendState block
        // that follows is read.
        w.writeInt32("blendmode", 15);
        w.begin("blendState");
        w.begin("blendEquations");
        for (int i = 0; i < 2; ++i) {
            // Entries of a list are blocks without a name, and their position gives the
            // attachment. Only two fields are written here, so a reader has to accept entries with
            // the others absent.
            w.begin();
            w.writeBool("blendEnabled", true);
            w.writeInt32("sourceRgbFactor", 1);
            w.end();
        }
        w.end();
        w.end();
        w.end();
    });
    auto wrapper = readBack(twoEquations);
    EXPECT_TRUE(wrapper->getBlendState().blendEquations[1].enabled);
    // A list shorter than four is allowed, and the attachments it does not reach keep the default
    // equation.
    EXPECT_EQ(wrapper->getBlendState().blendEquations[2], BlendEquation{});

    auto fiveEquations = Testing::sceneBytes([](BinarySerializer& w) {
        w.begin("pass");
        w.writeInt32("blendmode", 15);
        w.begin("blendState");
        w.begin("blendEquations");
        // Five empty entries are one more than there are attachments, so it is the count that is
        // refused and not anything inside them.
        for (int i = 0; i < 5; ++i) {
            w.begin();
            w.end();
        }
        w.end();
        w.end();
        w.end();
    });
    EXPECT_EQ(failureOf([&] { readBack(fiveEquations); }),
              "Blend state deserialization error. Get more states than expected. This should never happen");
    // Numbers whose low byte names a mode are refused too.
    for (int32_t stored : {16, 256, 271, -1}) {
        auto badMode = Testing::sceneBytes([&](BinarySerializer& w) {
            w.begin("pass");
            // The check has to see the full 32-bit number. Cut down to one byte, 256 would become
            // 0 and 271 would become 15, both valid modes, while 16 and -1 are out of range either
            // way.
            w.writeInt32("blendmode", stored);
            w.end();
        });
        EXPECT_EQ(failureOf([&] { readBack(badMode); }), "Unknown blend mode") << stored;
    }
}

TEST(BlendStateWrapper, PerAttachmentAccessNeedsThePlatform) {
    // The argument makes the fake platform report no support for indexed blending. Even attachment
    // 0 is then refused through the indexed calls, for reading as well as writing.
    Testing::FakeBackend backend(false);
    BlendStateWrapper wrapper;
    wrapper.setBlendMode(BlendMode::Hardware);
    const std::string refused = "Indexed blending doesn't supported by current platform";
    EXPECT_EQ(failureOf([&] { wrapper.getEnabledIndexed(0); }), refused);
    EXPECT_EQ(failureOf([&] { wrapper.setEnabledIndexed(0, true); }), refused);
    EXPECT_EQ(failureOf([&] { wrapper.setIndexedBlendingEnabled(true); }), refused);
    // The refused setter must not have changed the flag before it threw.
    EXPECT_FALSE(wrapper.getIndexedBlendingEnabled());
}

TEST(BlendStateWrapper, ScriptClassAndEnumerations) {
    Testing::FakeBackend backend;
    Testing::ScriptScene s(25);
    auto wrapper = std::make_shared<BlendStateWrapper>();
    // One wrapper serves all the scripts below, so the Hardware mode set by an early one is still
    // in force for the later ones.
    s.publish("state", [wrapper] { return wrapper; });
    EXPECT_EQ(s.eval("BlendMode.Hardware"), "15");
    EXPECT_EQ(s.eval("BlendFactor.SourceAlphaSaturated"), "14");
    EXPECT_EQ(s.eval("BlendOperation.ReverseSubtract"), "2");
    // Scripts can store a factor outside the enumeration too: 20 is kept and read back unchanged.
    EXPECT_EQ(s.eval("(state().blendMode = BlendMode.Hardware, state().sourceRgbFactor = 20, state().sourceRgbFactor)"),
              "20");
    EXPECT_NE(s.eval("state().toString()").find("Source RGB factor: Unknown blend factor"), std::string::npos);
    EXPECT_EQ(s.eval("(state().setEnabled(2, true), state().getEnabled(2))"), "true");
    // Writing a read-only property raises an error and is not silently ignored.
    EXPECT_EQ(s.eval("state().colorAttachmentCount = 3"), "ERROR: Property is read-only");
    EXPECT_EQ(s.eval("state().indexedBlendingSupported = false"), "ERROR: Property is read-only");
    EXPECT_EQ(s.eval("state().blendMode = 16"), "ERROR: Unknown blend mode");
    // This works only because the refused mode 16 left the state in Hardware mode. Under a
    // predefined mode the colour would not change.
    EXPECT_EQ(s.eval("(state().constantColor = new vec4(1, 2, 3, 4), state().constantColor.w)"), "4");
    EXPECT_EQ(s.eval("state().isOfType('BlendState')"), "true");

    // A higher number means less access: at level 100 not even the enumeration exists, while at 25
    // the whole class is there.
    Testing::ScriptScene lens(100);
    EXPECT_EQ(lens.eval("typeof BlendMode"), "undefined") << "the blend state is for privileged lenses";
}
