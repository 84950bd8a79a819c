// Loads an engine model, runs it on a raw float input and prints the output
// sizes, a checksum and the time per run.
//
//   dnn_run MODEL INPUT.f32 [RUNS] [nchw]
//
// The input file holds the first input's float values in the model's
// input_dim order (batch, channels, height, width) read as NHWC unless
// "nchw" is given; its size must match.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dnn/Dnn.h"

namespace {

int usage() {
    std::cerr << "usage: dnn_run MODEL INPUT.f32 [RUNS] [nchw]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string modelPath = argv[1];
    const std::string inputPath = argv[2];
    int runs = 10;
    if (argc > 3) {
        runs = std::atoi(argv[3]);
        if (runs < 1 || runs > 1000000)
            return usage();
    }
    const bool nchw = argc > 4 && std::strcmp(argv[4], "nchw") == 0;
    try {
        dnn::Dnn network;
        network.new_dnn_from_proto(modelPath);
        network.setAllConvNode4Caffe();
        const dnn::Dimensions& d = network.firstInputDims;  // (N, C, H, W)
        for (int i = 0; i < 4; ++i)
            if (d.sizes[i] < 1)
                throw std::runtime_error("the model's first input has no usable size");
        const dnn::Dimensions dims = nchw ? dnn::Dimensions{d.sizes[0], d.sizes[1], d.sizes[2], d.sizes[3]}
                                          : dnn::Dimensions{d.sizes[0], d.sizes[2], d.sizes[3], d.sizes[1]};
        const auto count = static_cast<std::size_t>(dims.elementCount());
        std::vector<float> values(count);
        std::ifstream file(inputPath, std::ios::binary | std::ios::ate);
        if (!file)
            throw std::runtime_error("cannot open " + inputPath);
        if (static_cast<std::size_t>(file.tellg()) != count * sizeof(float))
            throw std::runtime_error(inputPath + " does not hold " + std::to_string(count) + " floats");
        file.seekg(0);
        file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));

        std::shared_ptr<dnn::Buffer> result;
        double seconds = 0.0;
        for (int r = 0; r < runs; ++r) {
            // A fresh copy each run: the network may compute in its input.
            auto input = std::make_shared<dnn::Buffer>(dims, values.data(), true);
            input->format = nchw ? dnn::Buffer::NCHW : dnn::Buffer::NHWC;
            const auto start = std::chrono::steady_clock::now();
            network.runBuffer(input, &result);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::cout << "output";
        for (int i = 0; i < result->dims.rank; ++i)
            std::cout << ' ' << result->dims.sizes[i];
        double checksum = 0.0;
        const auto n = static_cast<std::size_t>(result->elementCount());
        for (std::size_t i = 0; i < n; ++i)
            checksum += result->dataType == dnn::DataType::UINT8 ? result->data[i] : result->as<float>()[i];
        std::cout << "\nchecksum " << checksum << "\nms_per_run " << seconds * 1000.0 / runs << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "dnn_run: " << e.what() << '\n';
        return 1;
    }
}
