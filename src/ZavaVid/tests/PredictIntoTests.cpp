// Predicting into a kept map: a run at a size met before allocates nothing
// (counted through this program's operator new), gives what Predict gives,
// and lets a tensor the caller kept from an earlier run keep its values.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Models.h"
#include "Src/Common/Utils.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/allocation/AllocationCounter.h"

namespace {
using namespace ZavaVid;

using QuorTesting::allocationsOf;

std::vector<float> values(const Tensor& t) {
    const auto* p = reinterpret_cast<const float*>(t.GetData());
    const auto& s = t.GetShape();
    return std::vector<float>(p, p + static_cast<std::size_t>(s.width) * s.height * s.channels * s.batch);
}

std::map<std::string, std::vector<float>> valuesOf(const TensorMap& map) {
    std::map<std::string, std::vector<float>> all;
    for (const auto& [name, tensor] : map)
        all[name] = values(tensor);
    return all;
}

struct Case {
    const char* name;
    std::string bytes;  // empty: skipped (no converted network)
    std::string input;
    std::vector<std::string> outputs;
    TensorShape shape;
};

std::string fileBytes(const std::string& path) {
    if (!std::filesystem::exists(path))
        return {};
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ZavaVidPredictInto, ARunAtASizeMetBeforeAllocatesNothingAndMatchesPredict) {
    const std::string engine = BV::Utils::getModelsPath() + "engine/";
    const Case cases[] = {
        {"small network, two outputs",
         ZavaVidTest::plainBytes(ZavaVidTest::smallNet()),
         "data",
         {"fc", "conv1"},
         {2, 2, 2, 1}},
        {"small network, the last layer by default",
         ZavaVidTest::plainBytes(ZavaVidTest::smallNet()),
         "data",
         {},
         {2, 2, 2, 1}},
        {"face mesh",
         fileBytes(engine + "facemesh.dnn"),
         "input_1",
         {"output_mesh", "output_faceflag"},
         {192, 192, 3, 1}},
    };
    for (const Case& c : cases) {
        if (c.bytes.empty())
            continue;
        SCOPED_TRACE(c.name);
        ::ZavaVid::ZavaVid model{Options{}};
        std::istringstream stream(c.bytes);
        model.LoadModel(stream, Backend::DarIDO, c.input, c.outputs);
        std::vector<float> image =
            dnn::testing::seededValues(static_cast<std::size_t>(c.shape.width) * c.shape.height * c.shape.channels, 3);
        for (float& v : image)
            v = v * 0.25f + 0.5f;
        // The engine may run layers in place on its input: each run gets a fresh copy.
        std::vector<float> input = image;
        Tensor tensor = Tensor::Wrap(c.shape, TensorFormat{Float32, NHWC}, input.data());
        const auto expected = valuesOf(model.Predict(tensor, true));
        ASSERT_FALSE(expected.empty());

        TensorMap kept;
        for (int warm = 0; warm < 2; ++warm) {
            input = image;
            model.PredictInto(tensor, kept, true);
        }
        input = image;
        EXPECT_EQ(allocationsOf([&] { model.PredictInto(tensor, kept, true); }), 0u);
        EXPECT_EQ(valuesOf(kept), expected);

        // A tensor taken out of the map stays the caller's: the next run writes elsewhere.
        const Tensor held = kept.begin()->second;
        const std::vector<float> heldValues = values(held);
        std::vector<float> other(image.size(), 1.0f);
        Tensor second = Tensor::Wrap(c.shape, TensorFormat{Float32, NHWC}, other.data());
        model.PredictInto(second, kept, true);
        EXPECT_EQ(values(held), heldValues);
        EXPECT_NE(kept.begin()->second.GetData(), held.GetData());
    }
}

}  // namespace
