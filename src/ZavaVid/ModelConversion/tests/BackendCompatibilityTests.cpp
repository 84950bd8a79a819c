/*
 * Checks which layer kinds a conversion backend accepts and the exact text of each refusal. The
 * first test builds a bare protobuf layer per row, lets the row adjust it, and asks for a verdict
 * on one backend. The second asks a whole network for its report, which holds one entry per layer
 * with the backend verdicts inside. Rows are independent, but the second test keeps adding layers
 * to the same network, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dnn/dnn.pb.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ModelConversion/BackendCompatibility.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using P = protobuf_dnn::LayerParameter;

// An empty message and a supported verdict must go together, so one string per row states both
// outcomes. The layer kind is passed beside the parameters, as no setup function writes it into
// the layer.
TEST(BackendCompatibility, RulesPerLayerAndBackend) {
    struct Case {
        const char* what;
        Layer::Type type;
        std::function<void(P&)> setup;
        Backend::Type backend;
        const char* message;  // empty: supported
    };
    // Depthwise here means as many groups as outputs and weights with a single channel: 32, 32 and
    // 1.
    const auto depthwise = [](P& p) {
        p.set_group(32);
        p.set_num_output(32);
        p.add_blobs()->set_channels(1);
    };
    // Some rows sit on the border of a rule: a ratio of 2.0005 still passes as the integer 2 on
    // Core ML while 2.5 does not, and MACE takes 0.5.
    const Case cases[] = {
        {"pool top-left heavy on Core ML", Layer::Pool, [](P& p) { p.set_pad_mode(P::SAME_TOP_LEFT_HEAVY); },
         Backend::CoreML, ""},
        {"pool top-left heavy on MACE", Layer::Pool, [](P& p) { p.set_pad_mode(P::SAME_TOP_LEFT_HEAVY); },
         Backend::MACE, "VALID, SAME, SAME_BOTTOM_RIGHT_HEAVY, and explicit padding are supported"},
        {"stochastic pool", Layer::Pool, [](P& p) { p.set_pool(P::STOCHASTIC); }, Backend::CoreML,
         "Max, average, and global average pooling methods are supported"},
        {"conv group 1 on MACE", Layer::Conv, [](P& p) { p.set_group(1); }, Backend::MACE, ""},
        {"depthwise on MACE", Layer::Conv, depthwise, Backend::MACE, ""},
        {"grouped on MACE", Layer::Conv,
         [](P& p) {
             // Two groups for 32 outputs is neither regular (one group) nor depthwise (32 groups),
             // so it must be refused.
             p.set_group(2);
             p.set_num_output(32);
         },
         Backend::MACE, "Regular convolution and depthwise convolution are supported"},
        {"argmax along HW", Layer::ArgMax,
         [](P& p) {
             p.set_reduction_operation(P::ARGMAX_REDUCTION);
             p.set_reduction_axis(P::HW);
         },
         Backend::DarIDO, "Only support Argmax op along channel axis"},
        {"argmin", Layer::ArgMin, [](P& p) { p.set_reduction_operation(P::ARGMIN_REDUCTION); }, Backend::CoreML,
         "Sum, average, max, and min reduction operations are supported"},
        {"reduce HWC on Core ML", Layer::Reduce, [](P& p) { p.set_reduction_axis(P::HWC); }, Backend::CoreML, ""},
        {"reduce HWC on MACE", Layer::Reduce, [](P& p) { p.set_reduction_axis(P::HWC); }, Backend::MACE,
         "HW, N, and C reduction axes are supported"},
        {"resize 2.0005", Layer::Resize, [](P& p) { p.set_resize_ratio(2.0005f); }, Backend::CoreML, ""},
        {"resize 2.5", Layer::Resize, [](P& p) { p.set_resize_ratio(2.5f); }, Backend::CoreML,
         "Positive integer resize ratio is supported"},
        {"resize 0.5 on MACE", Layer::Resize, [](P& p) { p.set_resize_ratio(0.5f); }, Backend::MACE, ""},
        {"grid sample defaults", Layer::GridSample, nullptr, Backend::CoreML, "Bilinear interpolation is supported"},
        {"permute five from 1", Layer::Permute,
         [](P& p) {
             // Five axes are an accepted count; the refusal comes from the first entry being 1, as
             // index 0 has moved to the end.
             for (unsigned v : {1u, 2u, 3u, 4u, 0u})
                 p.add_axis_order_nchw(v);
         },
         Backend::CoreML, "Permute axis size 4 and 5 (with 0th index as 0) are supported"},
        {"permute type 3", Layer::Permute, [](P& p) { p.set_permute_type(P::CHWToNative); }, Backend::MACE, ""},
        {"slice range on Core ML", Layer::SliceRange,
         [](P& p) {
             p.add_slice_point(0);
             p.add_slice_point(2);
         },
         Backend::CoreML, ""},
        {"slice range on MACE", Layer::SliceRange, nullptr, Backend::MACE,
         "The layer type is not supported by backend"},
        {"relu on the CPU engine", Layer::Relu, nullptr, Backend::DarIDO, "The layer type is not supported by backend"},
        {"relu on Hexagon", Layer::Relu, nullptr, Backend::HEXAGON, "The layer type is not supported by backend"},
        {"elu on MACE", Layer::Elu, nullptr, Backend::MACE, "The layer type is not supported by backend"},
        {"border pad", Layer::Pad, [](P& p) { p.set_padding_type(P::BORDER); }, Backend::CoreML,
         "CONSTANT, REFLECT, and SYMMETRIC padding modes are supported"},
        {"lrn", Layer::Lrn, nullptr, Backend::CoreML, "The layer type is not supported by backend"},
    };
    for (const Case& c : cases) {
        P p;
        // A row with nullptr holds an empty std::function, which would throw when called; such
        // rows are judged on the protobuf defaults.
        if (c.setup)
            c.setup(p);
        const auto verdict = BackendCompatibility::GetLayerBackendCompatibility(p, c.type, c.backend);
        EXPECT_EQ(verdict.backend, c.backend) << c.what;
        EXPECT_EQ(verdict.isSupported, std::string(c.message).empty()) << c.what;
        EXPECT_EQ(verdict.message, c.message) << c.what;
    }
    EXPECT_EQ(BackendCompatibility::GetReadableTypeName("conv"), "conv");
    EXPECT_EQ(BackendCompatibility::GetReadableTypeName("lrn"), "lrn/localresponsenorm");
}

TEST(BackendCompatibility, NetworkReportListsEveryLayer) {
    Network::Darido network;
    dnn::testing::addLayer(*network.GetNetParameter(), "fc", "innerproduct", {"data"}, {"fc"});
    dnn::testing::addLayer(*network.GetNetParameter(), "e", "elu", {"fc"}, {"e"});
    const auto reports = network.CompatibleBackends();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].readableTypeName, "fullyconnected");
    // Elu passes on the first two listed backends and fails on the third, so the order of the
    // verdicts is checked too.
    ASSERT_EQ(reports[1].backends.size(), 3u);
    EXPECT_TRUE(reports[1].backends[0].isSupported);
    EXPECT_TRUE(reports[1].backends[1].isSupported);
    EXPECT_FALSE(reports[1].backends[2].isSupported);
    // This relu reads 'e' but writes no blob, and the report then throws instead of returning the
    // entries it could build.
    dnn::testing::addLayer(*network.GetNetParameter(), "sink", "relu", {"e"}, {});
    EXPECT_THROW(network.CompatibleBackends(), UserVisibleException);
}
