/*
 * Checks the one-dimensional k-means and the compressor that replaces a layer's weights by byte
 * indices into a table of centres. The compressor tests build small networks in memory, compress
 * them into a copy and look the weights up again through the indices. They also fix the contract
 * around a run: progress values, the status afterwards, a stop requested from the callback, and a
 * source network that stays unchanged.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <thread>

#include "dnn/dnn.pb.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Kmeans1D.h"
#include "src/ZavaVid/ModelConversion/ModelCompressor.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;

namespace {
// Clustering ends at whichever comes first: 100 iterations or a centre movement within 1e-3.
const cv::TermCriteria CRITERIA(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-3);

// A conv layer of n weights (n = num * 1 * 1 * 1) with values from a few levels.
void addConv(protobuf_dnn::NetParameter& net, const std::string& name, int n) {
    auto* layer = dnn::testing::addLayer(net, name, "conv", {"data"}, {name});
    auto* w = layer->add_blobs();
    dnn::testing::setDims(w, n, 1, 1, 1);
    std::vector<float> values(static_cast<std::size_t>(n));
    // (i * 7) % 5 runs through 0, 2, 4, 1, 3, which gives the weights -0.5, 0, 0.5, -0.25, 0.25
    // over and over.
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>((i * 7) % 5) * 0.25f - 0.5f;
    dnn::testing::packHalves(w, values);
}

// The index goes through unsigned char because plain char may be signed, and an index of 128 or
// more would then turn negative.
float decoded(const protobuf_dnn::LayerParameter& layer, int i) {
    const auto byte = static_cast<unsigned char>(layer.blobs(0).quantized_data()[static_cast<std::size_t>(i)]);
    return layer.centers().data(byte);
}
}  // namespace

TEST(Kmeans1D, ClustersRepeatablyAndRefusesBadCounts) {
    // Three groups near 0, 10 and 20, each spread by offsets of 0 to 0.06. The mean offset is
    // about 0.03, hence the expected centres 0.03 and 20.03.
    std::vector<float> data;
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<float>(i % 3) * 10.0f + static_cast<float>(i % 7) * 0.01f);
    std::vector<int> labels, again;
    std::vector<float> centers, centersAgain;
    const double compactness = Utils::Kmeans1D(data, 3, labels, CRITERIA, 2, Utils::KmeansFlags::PP_CENTERS, centers);
    Utils::Kmeans1D(data, 3, again, CRITERIA, 2, Utils::KmeansFlags::PP_CENTERS, centersAgain);
    // Exact equality is intended: two runs on the same data must choose the same starting centres,
    // or compressed models would differ from run to run.
    EXPECT_EQ(centers, centersAgain);
    EXPECT_EQ(labels, again);
    // Which cluster gets which number is not fixed, so the centres are sorted before they are
    // compared.
    std::vector<float> sorted = centers;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 0.03f, 1e-3);
    EXPECT_NEAR(sorted[2], 20.03f, 1e-3);
    // The squared distances add up to about 300 * 0.0004 = 0.12; one group joined to another would
    // exceed 1 by far.
    EXPECT_LT(compactness, 1.0);
    for (std::size_t i = 0; i < data.size(); ++i)
        EXPECT_NEAR(centers[static_cast<std::size_t>(labels[i])], data[i], 0.1f);

    std::vector<float> one;
    // With one cluster the centre is the mean: (1 + 2 + 3 + 6) / 4 = 3.
    Utils::Kmeans1D({1, 2, 3, 6}, 1, labels, CRITERIA, 5, Utils::KmeansFlags::PP_CENTERS, one);
    EXPECT_EQ(one, (std::vector<float>{3}));
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_THROW(Utils::Kmeans1D({1, 2}, 3, labels, CRITERIA, 1, 0, one), RuntimeException);
    // Label 5 lies outside the range 0 to 1 that two clusters allow.
    labels = {0, 5};
    EXPECT_THROW(Utils::Kmeans1D({1, 2}, 2, labels, CRITERIA, 1, Utils::KmeansFlags::USE_INITIAL_LABELS, one),
                 RuntimeException);
}

TEST(ModelCompressor, CompressesLargeLayersDecodablyWithProgress) {
    Network::Darido network;
    addConv(*network.GetNetParameter(), "small", 1024);  // not above 4 * 256: left as it is
    addConv(*network.GetNetParameter(), "large", 1025);
    dnn::testing::addLayer(*network.GetNetParameter(), "relu", "relu", {"large"}, {"relu"});
    const int before = static_cast<int>(network.GetNetParameter()->ByteSizeLong());
    ModelCompressor compressor;
    // One weight above the threshold the gain is just one byte, so this pins the estimate at its
    // tightest point.
    EXPECT_EQ(compressor.estimateCompressedModelByteSize(network), before - 1);

    std::vector<float> reported;
    auto copy = compressor.compress(network, [&](float share) { reported.push_back(share); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(compressor.getStatus(), ModelCompressor::Status::Finished);
    // Progress counts weights, 1024 + 1025 = 2049 in total. The small layer advances it although
    // it is left uncompressed, and the relu layer, which has no weights, adds no report.
    EXPECT_EQ(reported, (std::vector<float>{1024.0f / 2049.0f, 1.0f}));
    const auto& small = copy->GetNetParameter()->layers(0).layer();
    const auto& large = copy->GetNetParameter()->layers(1).layer();
    EXPECT_FALSE(small.is_compressed());
    ASSERT_TRUE(large.is_compressed());
    EXPECT_EQ(large.compression_method(), protobuf_dnn::LayerParameter::KMEANS_COMPRESSION);
    // The indices replace the raw weights, one byte for each of the 1025.
    EXPECT_EQ(large.blobs(0).data_size(), 0);
    ASSERT_EQ(large.blobs(0).quantized_data().size(), 1025u);
    std::vector<int> uses(static_cast<std::size_t>(large.centers().data_size()));
    for (int i = 0; i < 1025; ++i) {
        EXPECT_EQ(decoded(large, i), static_cast<float>((i * 7) % 5) * 0.25f - 0.5f) << i;  // five levels, exact
        ++uses[static_cast<unsigned char>(large.blobs(0).quantized_data()[static_cast<std::size_t>(i)])];
    }
    // Read from the back the counts must rise, so index 0 belongs to the centre with the most
    // weights.
    EXPECT_TRUE(std::is_sorted(uses.rbegin(), uses.rend())) << "most used centre first";
    EXPECT_FALSE(network.GetNetParameter()->layers(1).layer().is_compressed()) << "the source is not changed";

    // A stop asked for during the first layer leaves the rest as they are.
    Network::Darido two;
    addConv(*two.GetNetParameter(), "a", 2000);
    addConv(*two.GetNetParameter(), "b", 2000);
    // The request comes from inside the running compress call, through the progress callback.
    auto stopped = compressor.compress(two, [&](float) { compressor.requestStop(); });
    ASSERT_TRUE(stopped);
    // A stopped run still counts as finished and returns its partly compressed copy.
    EXPECT_EQ(compressor.getStatus(), ModelCompressor::Status::Finished);
    EXPECT_TRUE(stopped->GetNetParameter()->layers(0).layer().is_compressed());
    EXPECT_FALSE(stopped->GetNetParameter()->layers(1).layer().is_compressed());

    // A failure inside (here from the callback) is reported by status, not thrown.
    EXPECT_FALSE(compressor.compress(network, [](float) { throw std::runtime_error("callback"); }));
    // The status describes the latest run: Failed replaces the Finished of the stopped one.
    EXPECT_EQ(compressor.getStatus(), ModelCompressor::Status::Failed);
    EXPECT_GT(GetMemoryUsageMB(), 0.0f);
}

TEST(ModelCompressor, IndexWidthsFromZeroToEightBits) {
    // 0 bits is one centre: a layer of more than 4 weights becomes their mean.
    Network::Darido network;
    addConv(*network.GetNetParameter(), "six", 6);  // -0.5, 0, 0.5, -0.25, 0.25, -0.5
    ModelCompressor oneCentre(0);
    // An empty callback is allowed; progress is then not reported.
    auto copy = oneCentre.compress(network, {});
    ASSERT_TRUE(copy);
    const auto& layer = copy->GetNetParameter()->layers(0).layer();
    ASSERT_TRUE(layer.is_compressed());
    ASSERT_EQ(layer.centers().data_size(), 1);
    // The pairs 0.5 and -0.5, 0.25 and -0.25 cancel, which leaves a sum of -0.5 over six weights.
    EXPECT_NEAR(layer.centers().data(0), -0.5f / 6.0f, 1e-6f);
    EXPECT_EQ(layer.blobs(0).quantized_data(), std::string(6, '\0'));
    // A negative width has no 2^bits clusters; above 8 an index no longer fits its byte.
    for (int bits : {-1, 9})
        EXPECT_THROW(ModelCompressor{bits}, InvalidArgumentException) << bits;
    // Eight is still accepted: 2^8 = 256 centres give indices up to 255, the largest value of a
    // byte.
    EXPECT_NO_THROW(ModelCompressor{8});
}
