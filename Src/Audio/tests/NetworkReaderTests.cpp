#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Audio/KeywordDetector/DataStream.h"
#include "Src/Audio/KeywordDetector/NetworkReader.h"
#include "Src/Audio/KeywordDetector/VardellUtils.h"
#include "testing/base/TempFolder.h"

namespace TNet {
namespace {

const char* const EXAMPLE = "<BiasedLinearity> 2 3 m 2 3 1 2 3 4 5 6 v 2 0.5 -0.5 <softmax> 2 2 <endblock>";

// Binary records as the format lays them out, for files the writer would never make.
class RecordWriter {
public:
    RecordWriter& word(std::uint32_t value) { return bytes(&value, 4); }
    RecordWriter& tag(const std::string& text) {
        word(static_cast<std::uint32_t>(text.size()));
        return bytes(text.data(), text.size());
    }
    RecordWriter& header(const std::string& text, std::uint32_t out, std::uint32_t in) {
        return tag(text).word(out).word(in);
    }
    RecordWriter& marker(char letter) { return bytes(&letter, 1); }
    RecordWriter& floats(const std::vector<float>& values) { return bytes(values.data(), values.size() * 4); }
    RecordWriter& vector(const std::vector<float>& values) {
        return marker('v').word(static_cast<std::uint32_t>(values.size())).floats(values);
    }
    std::string text() const { return data_; }

private:
    RecordWriter& bytes(const void* from, std::size_t count) {
        data_.append(static_cast<const char*>(from), count);
        return *this;
    }
    std::string data_;
};

std::string written(const Network& network) {
    const auto stream = std::make_shared<BIN::DataStream>();
    network.WriteToStream(stream);
    return {reinterpret_cast<const char*>(stream->getData()), stream->getSize()};
}

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

class NetworkReaderTest : public ::testing::Test {
protected:
    std::shared_ptr<Network> read(const std::string& name, const std::string& content) {
        return NetworkReader().readNetwork(folder_.write(name, content));
    }
    QuorTesting::TempFolder folder_;
};

void expectExample(const Network& network) {
    ASSERT_EQ(network.components.size(), 2u);
    const auto& layer = dynamic_cast<const BiasedLinearity&>(*network.components[0]);
    ASSERT_EQ(layer.Weights().Rows(), 3u);
    ASSERT_EQ(layer.Weights().Cols(), 2u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(layer.Weights()(r, 0), static_cast<float>(r + 1));
        EXPECT_EQ(layer.Weights()(r, 1), static_cast<float>(r + 4));
    }
    EXPECT_EQ(layer.BiasVector()[0], 0.5f);
    EXPECT_EQ(layer.BiasVector()[1], -0.5f);
    EXPECT_EQ(network.components[1]->TypeCode(), Component::SOFTMAX);
}

TEST_F(NetworkReaderTest, ReadsTheTextFormInAnyCaseUpToTheEnd) {
    expectExample(*read("model.x.3", EXAMPLE));
    expectExample(*read("mixed",
                        "<biasedLINEARITY> 2 3\nm 2 3\n1 2 3\n4 5 6\nv 2 0.5 -0.5\n<SoftMax> 2 2 "
                        "<ENDBLOCK> <sigmoid> 7 7 garbage"));
    expectExample(*read("unknown", "<BiasedLinearity> 2 3 m 2 3 1 2 3 4 5 6 v 2 0.5 -0.5 <softmax> 2 2 <dropout> 1 1"));
    EXPECT_TRUE(read("empty", "")->components.empty());
    EXPECT_TRUE(NetworkReader().readNetwork(folder_.file("missing")).get()->components.empty());
    EXPECT_TRUE(NetworkReader().readNetwork(folder_.file("missing.bin")).get()->components.empty());
}

TEST_F(NetworkReaderTest, BinaryFormRoundTripsExactlyAndSkipsEndblock) {
    const auto text = read(
        "detector", "<expand> 39 13 v 3 -10 0 10 <BiasedLinearity> 2 39 m 2 39 " +
                        [] {
                            std::string values;
                            for (int i = 0; i < 78; ++i)
                                values += std::to_string(0.1 * i - 3.3) + " ";
                            return values;
                        }() +
                        "v 2 0.25 1e-7 <sigmoid> 2 2 <bias> 2 2 v 2 1 2 <window> 2 2 v 2 3 4 "
                        "<relu> 2 2 <softmax> 2 2");
    ASSERT_EQ(text->components.size(), 7u);
    EXPECT_EQ(text->leftContext, 10);
    EXPECT_EQ(text->rightContext, 10);
    const std::string bytes = written(*text);
    const auto binary = read("model.x.3.BIN", bytes);
    EXPECT_EQ(written(*binary), bytes);
    EXPECT_EQ(binary->leftContext, 10);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(binary->components[i]->TypeCode(), text->components[i]->TypeCode());
        EXPECT_EQ(binary->components[i]->GetInputDimension(), text->components[i]->GetInputDimension());
    }
    const std::string endblock = RecordWriter().header("<endblock>", 0, 0).text();
    EXPECT_EQ(read("skip.bin", endblock + bytes.substr(0, 100) + bytes.substr(100))->components.size(), 7u);
    EXPECT_EQ(read("skip2.bin", bytes + endblock)->components.size(), 7u);
}

TEST_F(NetworkReaderTest, TheExtensionAfterTheLastDotPicksTheReader) {
    Network example;
    ASSERT_NO_THROW(example = std::move(*read("example", EXAMPLE)));
    const std::string binary = written(example);
    struct Case {
        std::string name;
        bool binaryForm;
    };
    for (const Case& c : std::vector<Case>{{"model.bin", true},
                                           {"model.BIN", true},
                                           {"model.x.3", false},
                                           {"model", false},
                                           {"a.bin/model", false}}) {
        expectExample(*read(c.name, c.binaryForm ? binary : EXAMPLE));
        // The other form does not read as the same network.
        const std::string other = c.binaryForm ? EXAMPLE : binary;
        std::shared_ptr<Network> misread;
        try {
            misread = read(c.name, other);
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(!misread || misread->components.size() != 2u) << c.name;
    }
}

TEST_F(NetworkReaderTest, BadModelsAreRefusedWithTheirReason) {
    const std::string sigmoid = RecordWriter().header("<sigmoid>", 4, 4).text();
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no-matrix-size", "<BiasedLinearity> 2 3 m x", "Failed to read matrix from stream: no size\n"},
        {"negative-vector", "<bias> 2 2 v -1", "Failed to read vector from stream: no size"},
        {"short-vector", "<bias> 3 3 v 3 1 2", "Failed to read vector from stream.  File position is -1"},
        {"short-matrix", "<BiasedLinearity> 2 3 m 2 3 1 2 3 4 x",
         "Failed to read matrix from stream.  File position is -1"},
        {"huge-vector", "<bias> 2 2 v 4000000000 1 2", "Failed to read vector from stream: size larger than the data"},
        {"no-dimensions", "<sigmoid> x", "Failed to read the dimensions of network component <sigmoid>"},
        {"weights", "<BiasedLinearity> 2 3 m 3 2 1 2 3 4 5 6 v 2 0 0",
         "Network component <BiasedLinearity> 2 3: weight matrix is 2 x 3, not input x output"},
        {"bias", "<BiasedLinearity> 2 3 m 2 3 1 2 3 4 5 6 v 1 0",
         "Network component <BiasedLinearity> 2 3: bias has 1 values, not one per output"},
        {"chain", "<BiasedLinearity> 2 3 m 2 3 1 2 3 4 5 6 v 2 0.5 -0.5 <sigmoid> 3 3",
         "Network component <sigmoid> takes 3 inputs but <BiasedLinearity> gives 2"},
        {"activation", "<relu> 3 2", "Network component <relu> 3 2: output dimension differs from the input dimension"},
        {"expand", "<expand> 13 3 v 3 -1 0 1",
         "Network component <expand> 13 3: 3 offsets of the input do not make the output"},
        {"expand-empty", "<expand> 0 3 v 0",
         "Network component <expand> 0 3: dimensions must lie between 1 and 1048576"},
        {"window", "<window> 3 3 v 2 1 1", "Network component <window> 3 3: 2 values, not one per column"},
        {"zero", "<softmax> 0 0", "Network component <softmax> 0 0: dimensions must lie between 1 and 1048576"},
        {"huge", "<softmax> 4294967295 4294967295",
         "Network component <softmax> 4294967295 4294967295: dimensions must lie between 1 and 1048576"},
        {"unknown.bin", RecordWriter().header("<dropout>", 4, 4).text() + sigmoid,
         "Unknown network component <dropout> in a binary model"},
        {"truncated.bin", sigmoid.substr(0, sigmoid.size() - 2), "MemoryStream::readData error!"},
        {"long-tag.bin", RecordWriter().word(1000).text() + "<sigmoid>", "MemoryStream::readData error!"},
        {"huge-matrix.bin",
         RecordWriter().header("<BiasedLinearity>", 2, 2).marker('m').word(65536).word(65536).floats({1, 2}).text(),
         "Failed to read matrix: size larger than the data"},
        {"huge-vector.bin", RecordWriter().header("<bias>", 2, 2).marker('v').word(1u << 30).floats({1}).text(),
         "Failed to read vector: size larger than the data"},
        {"bin-chain.bin", sigmoid + RecordWriter().header("<bias>", 3, 3).vector({1, 2, 3}).text(),
         "Network component <bias> takes 3 inputs but <sigmoid> gives 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { read(c.name, c.content); }), c.message) << c.name;
}

TEST_F(NetworkReaderTest, BothFormsOpenThroughTheResourceDelegate) {
    Network example;
    example = std::move(*read("example", EXAMPLE));
    const std::string text = folder_.write("stored.x.3", EXAMPLE);
    const std::string binary = folder_.write("stored.x.3.bin", written(example));
    std::vector<std::string> asked;
    VardellUtils::setOpenResourceDelegate([&](const char* path, const char* mode) -> FILE* {
        asked.push_back(path);
        const std::string name = path;
        if (name == "lns://lens/model.x.3")
            return std::fopen(text.c_str(), mode);
        if (name == "lns://lens/model.x.3.bin")
            return std::fopen(binary.c_str(), mode);
        return nullptr;
    });
    expectExample(*NetworkReader().readNetwork("lns://lens/model.x.3"));
    expectExample(*NetworkReader().readNetwork("lns://lens/model.x.3.bin"));
    EXPECT_TRUE(NetworkReader().readNetwork("lns://lens/gone.bin")->components.empty());
    VardellUtils::setOpenResourceDelegate([](const char* path, const char* mode) { return std::fopen(path, mode); });
    EXPECT_EQ(asked.size(), 3u);
}

TEST(NetworkPayloadTest, SizeMarkersAreOptionalAndZeroCountsAreEmpty) {
    Bias bias(0, 0, nullptr);
    std::istringstream empty(" v 0");
    bias.ReadText(empty);
    EXPECT_EQ(bias.Values().Dim(), 0u);
    BiasedLinearity layer(0, 0, nullptr);
    std::istringstream zero("m 0 0 v 0");
    layer.ReadText(zero);
    EXPECT_EQ(layer.Weights().Rows(), 0u);
    // Without the marker the present size is read.
    bias.Values().Init(2);
    std::istringstream bare("7 8");
    bias.ReadText(bare);
    EXPECT_EQ(bias.Values()[1], 8.0f);
}

TEST(DataStreamTest, ReadsWritesAndSeeksWithinBounds) {
    BIN::DataStream stream;
    const std::uint32_t word = 0x01020304;
    stream.write(&word, 4);
    stream.seek(1, 0);
    stream.write("ab", 2);
    EXPECT_EQ(stream.getSize(), 4u);
    stream.seek(6, 0);
    stream.write("z", 1);
    EXPECT_EQ(stream.getSize(), 7u);
    EXPECT_EQ(stream.getData()[5], 0);
    stream.seek(0, 0);
    char bytes[8] = {};
    EXPECT_EQ(messageOf([&] { stream.read(bytes, 8); }), "MemoryStream::readData error!");
    EXPECT_EQ(stream.getPosition(), 0u);
    stream.read(bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("\x04"
                                                 "ab"));
    EXPECT_EQ(messageOf([&] { stream.seek(5, 1); }), "Wrong seek pointer");
    EXPECT_EQ(messageOf([&] { stream.seek(8, 2); }), "Wrong seek pointer");
    stream.seek(2, 2);
    EXPECT_EQ(stream.getPosition(), 5u);
    stream.seek(1, 7);
    EXPECT_EQ(stream.getPosition(), 5u);
}

}  // namespace
}  // namespace TNet
