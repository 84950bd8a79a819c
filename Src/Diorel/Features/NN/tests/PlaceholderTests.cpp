/*
 * Checks the named, shaped buffers through which a network's inputs and outputs pass. A shape
 * decides the element count, and the buffer made from it is shared by the matrix, the tensor and
 * the script's typed array, so a write through one is visible in the others. The tests follow that
 * memory through reshaping, and the placeholders through the scene file and cloning, where an
 * output refers to the transformer of an input. They also cover size limits, read-only properties
 * and the crop provider behind an input's texture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Features::NN::Primitives;
using Features::NN::Providers::CropTextureProvider;

TEST(Placeholders, ShapesAreCountedAndInputsBounded) {
    InputPlaceholder input;
    EXPECT_EQ(input.getShapeVec3(), glm::vec3(0.0f));
    // 1024 * 1023 * 4 is 4190208 elements and is accepted; one more row makes 4194304, which is
    // refused.
    input.setShape(glm::vec3(1024, 1023, 4));
    EXPECT_EQ(input.getShapeVec3(), glm::vec3(1024, 1023, 4));
    EXPECT_EQ(Testing::failureOf([&] { input.setShape(glm::vec3(1024, 1024, 4)); }),
              "MLComponent placeholder size exceeded");
    EXPECT_EQ(input.getShapeVec3(), glm::vec3(1024, 1023, 4)) << "the shape stays";
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions are cut off, so 2.9 becomes 2, while NaN and infinity become 0 instead of reaching
    // an integer conversion that has no defined result for them.
    input.setShape(glm::vec3(std::nanf(""), 2.9f, inf));
    EXPECT_EQ(input.getShapeVec3(), glm::vec3(0, 2, 0));
    EXPECT_EQ(input.getShape().batch, 1);

    OutputPlaceholder output;
    // The -1 is kept as an unsigned 32-bit width, 4294967295, because setting an output's shape
    // does no size check.
    output.setShape(glm::vec3(-1, 2048, 4));
    EXPECT_EQ(static_cast<uint32_t>(output.getShape().width), 4294967295u) << "outputs are never refused";
    // ...until their buffer is made: 2^22 cubed wraps a 64-bit count to 0, which would hand the
    // network's copy an empty buffer.
    auto scene = Testing::makeScene();
    for (const glm::vec3 shape : {glm::vec3(-1, 2048, 4), glm::vec3(4194304, 4194304, 4194304)}) {
        output.setShape(shape);
        EXPECT_EQ(Testing::failureOf([&] { output.init(scene.get()); }), "MLComponent placeholder size exceeded");
    }
    // Three channels are widened to four for the texture, while five stay five.
    output.setShape(glm::vec3(8, 8, 3));
    EXPECT_EQ(output.getTextureChannels(), 4);
    output.setShape(glm::vec3(8, 8, 5));
    EXPECT_EQ(output.getTextureChannels(), 5);
}

TEST(Placeholders, OneMemoryForTheMatrixTheTensorAndTheScript) {
    auto scene = Testing::makeScene();
    auto input = std::make_shared<InputPlaceholder>();
    input->setShape(glm::vec3(4, 2, 3));
    EXPECT_EQ(input->getData(), nullptr) << "no script view before init";
    input->init(scene.get());
    ASSERT_TRUE(input->getData());
    // Remembered as the reference for the comparisons below: equal addresses mean shared memory,
    // not just equal contents.
    const float* memory = input->getSharedBuffer()->data();
    EXPECT_EQ(reinterpret_cast<const float*>(input->getMat().data), memory);
    EXPECT_EQ(input->getData()->data, memory);
    EXPECT_EQ(input->getData()->count(), 24u);

    auto& binder = scene->getScriptManager()->getBinder();
    // The types are bound before a script touches an instance, with the base ahead of the two that
    // build on it.
    BasePlaceholder::bindScript(binder);
    InputPlaceholder::bindScript(binder);
    OutputPlaceholder::bindScript(binder);
    binder.addNativeFunction(
        "input", [input] { return input; }, Infrastructure::VisibilityLevel::PUBLIC);
    // Channel 2 of the pixel in row 1, column 3: (1 * 4 + 3) * 3 + 2.
    EXPECT_EQ(Testing::evalScript(*scene, "input().data[23] = 7.5"), "7.5");
    EXPECT_EQ(input->getMat().at<cv::Vec3f>(1, 3)[2], 7.5f);
    // No name was set, so the text ends at the comma.
    EXPECT_EQ(Testing::evalScript(*scene, "input().shape.x + ',' + input().name"), "4,");
    EXPECT_EQ(Testing::evalScript(*scene, "input().name = 'x'"), "ERROR: Property is read-only");

    // An unchanged element count keeps the memory; a new one leaves old views readable.
    input->setShape(glm::vec3(2, 4, 3));
    input->recreateBuffersIfNeeded(scene.get());
    EXPECT_EQ(input->getSharedBuffer()->data(), memory);
    // Kept in a global variable, so the script still holds this view after the buffer is replaced.
    EXPECT_EQ(Testing::evalScript(*scene, "(globalThis.kept = input().data).length"), "24");
    input->setShape(glm::vec3(16, 16, 3));
    input->init(scene.get());
    // The kept view still reads the 7.5 written earlier, while a newly fetched one has 16 * 16 * 3
    // = 768 elements.
    EXPECT_EQ(Testing::evalScript(*scene, "kept[23] + ',' + input().data.length"), "7.5,768");

    auto output = std::make_shared<OutputPlaceholder>();
    binder.addNativeFunction(
        "output", [output] { return output; }, Infrastructure::VisibilityLevel::PUBLIC);
    EXPECT_EQ(Testing::evalScript(*scene, "(output().mode = 1, output().mode)"), "1");
    EXPECT_EQ(output->getOutputMode(), OutputMode::Texture);
    // The string is not converted to a number, and the mode keeps its earlier value.
    EXPECT_EQ(Testing::evalScript(*scene, "output().mode = '0'"), "ERROR: Argument 0: Value is not a number (enum)");
    EXPECT_EQ(output->getOutputMode(), OutputMode::Texture);
}

TEST(Placeholders, InputsAndOutputsShareTheirTransformerThroughTheSceneFile) {
    auto scene = Testing::makeScene();
    auto input = std::make_shared<InputPlaceholder>();
    input->setName("image");
    input->setShape(glm::vec3(8, 8, 3));
    input->setTransformer(std::make_shared<Transformer>(BV::uid()));
    input->getTransformer()->setFlipX(true);
    auto output = std::make_shared<OutputPlaceholder>();
    output->setName("probabilities");
    output->setShape(glm::vec3(1, 1, 10));
    // Both placeholders hold the same object; the file must bring back that sharing, not two equal
    // transformers.
    output->setTransformer(input->getTransformer());
    output->setOutputMode(OutputMode::Texture);
    // The input goes first because it owns the transformer to which the output merely refers.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("input");
        input->write(&w);
        w.end();
        w.begin("output");
        output->write(&w);
        w.end();
    });
    auto readInput = std::make_shared<InputPlaceholder>();
    auto readOutput = std::make_shared<OutputPlaceholder>();
    {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("input");
        readInput->read(&reader);
        reader.end();
        reader.begin("output");
        readOutput->read(&reader);
        reader.end();
        // The output's transformer is found only here, so both placeholders must have been read by
        // now.
        reader.resolveReferences();
    }
    EXPECT_EQ(readInput->getName(), "image");
    EXPECT_EQ(readInput->getShapeVec3(), glm::vec3(8, 8, 3));
    ASSERT_TRUE(readInput->getTransformer());
    EXPECT_TRUE(readInput->getTransformer()->getFlipX());
    EXPECT_EQ(readOutput->getTransformer(), readInput->getTransformer()) << "the very transformer the input owns";
    EXPECT_EQ(readOutput->getOutputMode(), OutputMode::Texture);
    // 1 * 1 * 10 elements, present after reading without a call to init.
    EXPECT_EQ(readOutput->getSharedBuffer()->size(), 10u);

    // Clones: inputs copy their transformer, outputs take the copy from the map.
    auto inputCopy = readInput->clone();
    ASSERT_TRUE(inputCopy->getTransformer());
    EXPECT_NE(inputCopy->getTransformer(), readInput->getTransformer());
    // Keyed by the original transformer's uid, with the input's copy as the value, so the cloned
    // output can look up its replacement.
    std::map<BV::uid, std::shared_ptr<Transformer>> map{
        {readInput->getTransformer()->getUid(), inputCopy->getTransformer()}};
    EXPECT_EQ(readOutput->clone(map)->getTransformer(), inputCopy->getTransformer());
    // With no entry in the map the clone has no transformer, and does not go on sharing the
    // original's.
    EXPECT_EQ(readOutput->clone({})->getTransformer(), nullptr);

    // A null result leaves zeros.
    std::vector<float> result(10, 3.0f);
    // The 3s are written first, so the zero after the null update is known to be a change.
    readOutput->updateMat(result.data());
    EXPECT_EQ(readOutput->getSharedBuffer()->at(9), 3.0f);
    readOutput->updateMat(nullptr);
    EXPECT_EQ(readOutput->getSharedBuffer()->at(9), 0.0f);
}

TEST(Placeholders, InputsRememberTheCropProviderOfTheirTexture) {
    auto scene = Testing::makeScene();
    InputPlaceholder input;
    auto crop = std::make_shared<CropTextureProvider>(scene.get());
    input.setTexture(std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), crop));
    EXPECT_EQ(input.getProvider(), crop);
    // A texture with another kind of provider must also clear the crop provider remembered from
    // the one before.
    input.setTexture(std::make_shared<BV::Diorel::Primitives::Texture>(
        scene.get(), std::make_shared<Resources::ProxyTextureProvider>(scene.get())));
    EXPECT_EQ(input.getProvider(), nullptr);
    input.setTexture(nullptr);
    EXPECT_EQ(input.getProvider(), nullptr);
}
