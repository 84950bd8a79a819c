#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/coreml/CoreMLSupport.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ZavaVidImplCoreML.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;
using ::testing::HasSubstr;

TEST(CoreMLBackend, TensorsMapOntoArraysByVersion) {
    std::vector<float> values(4 * 3 * 5 * 6, 1.0f);
    Tensor planar = Tensor::Wrap({6, 5, 3, 4}, TensorFormat{Float32, NCHW}, values.data());
    const CoreMLInputArray v4 = ZavaVidImplCoreML::MultiArrayOfTensor("x", planar, CoreMLVersion::CoreMLSpecV4);
    EXPECT_EQ(v4.shape, (std::vector<std::int64_t>{4, 1, 3, 5, 6}));
    EXPECT_EQ(v4.strides, (std::vector<std::int64_t>{90, 30, 30, 6, 1}));
    EXPECT_EQ(v4.data, values.data());
    const CoreMLInputArray v3 = ZavaVidImplCoreML::MultiArrayOfTensor("x", planar, CoreMLVersion::CoreMLSpecV3);
    EXPECT_EQ(v3.shape, (std::vector<std::int64_t>{3, 5, 6}));
    EXPECT_EQ(v3.strides, (std::vector<std::int64_t>{30, 6, 1}));

    EXPECT_EQ(ZavaVidImplCoreML::TensorShapeOfOutputArray({2, 1, 8, 16, 32}, CoreMLVersion::CoreMLSpecV4),
              (TensorShape{32, 16, 8, 2}));
    EXPECT_EQ(ZavaVidImplCoreML::TensorShapeOfOutputArray({8, 16, 32}, CoreMLVersion::CoreMLSpecV3),
              (TensorShape{32, 16, 8, 1}));
    EXPECT_THROW(ZavaVidImplCoreML::TensorShapeOfOutputArray({16, 32}, CoreMLVersion::CoreMLSpecV3), RuntimeException);

    ZavaVidImplCoreML backend(Options{});
    EXPECT_EQ(backend.GetInternalTensorFormat().layout, NCHW);
    EXPECT_EQ(backend.Hardware(), 2);
    Options cpuOnly;
    cpuOnly.useCPUOnly = true;
    EXPECT_EQ(ZavaVidImplCoreML(cpuOnly).Hardware(), 0);
    backend.CreateMultiArrayDictionaryFromTensorMap({{"x", planar}});
    ASSERT_EQ(backend.GetInputDictionary().size(), 1u);
    EXPECT_EQ(backend.GetInputDictionary()[0].name, "x");
    Tensor interleaved = Tensor::Wrap({6, 5, 3, 4}, TensorFormat{Float32, NHWC}, values.data());
    EXPECT_THAT(
        [&] {
            backend.CreateMultiArrayDictionaryFromTensorMap({{"x", interleaved}});
        },
        ::testing::ThrowsMessage<RuntimeException>(
            HasSubstr("Condition tensorFormat != m_internalFormat should be false")));
    TensorMap inputs{{"x", planar}};
    EXPECT_THAT([&] { backend.Predict(inputs, false); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("No Core ML model is loaded")));
}

TEST(CoreMLBackend, CompileChecksItsPathsFirstAndTheFacadeChoosesCoreMLWhenPresent) {
    const QuorTesting::TempFolder dir;
    EXPECT_THAT([&] { ZavaVidImplCoreML::CompileModel(dir.file("missing.mlmodel"), dir.file("no/such/compiled")); },
                ::testing::ThrowsMessage<InvalidArgumentException>(HasSubstr("Destination directory does not exist")));
    EXPECT_THAT([&] { ZavaVidImplCoreML::CompileModel(dir.file("missing.mlmodel"), dir.file("compiled")); },
                ::testing::ThrowsMessage<InvalidArgumentException>(HasSubstr("Model path is invalid")));
    const std::string model = dir.write("model.mlmodel", "");
    EXPECT_THAT([&] { ZavaVidImplCoreML::CompileModel(model, dir.file("compiled")); },
                ::testing::ThrowsMessage<RuntimeException>(
                    HasSubstr("CoreMLWrapper.compileModelAtPath:toPath:::Core ML is not available")));

    quor::coreml::SetAvailableForTesting(4);
    Backend::GetInstance().UpdateSupport(Backend::CoreML, true);
    ::ZavaVid::ZavaVid facade;
    facade.SetBackend(Backend::CoreML);
    EXPECT_EQ(facade.GetInternalTensorFormat().layout, NCHW);
    // A folder that is no compiled model: Core ML's refusal, and no plain copy left.
    dir.write("stored/coremldata.bin", "x");
    EXPECT_THROW(facade.LoadModel(dir.file("stored"), Backend::CoreML, ModelParams()), RuntimeException);
    Backend::GetInstance().UpdateSupport(Backend::CoreML, false);
    quor::coreml::SetAvailableForTesting(0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"model.mlmodel", "stored"}));
}
