#pragma once
// Runs a graph model on TensorFlow.js's pure-JavaScript CPU back end (tests/node/
// run-graph-model.js under the test's QUOR_NODE) for the agreement tests: one NHWC float
// input, the named outputs read back in order. A failing run is a test failure with the
// script's log, and no outputs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace QuorTesting {

struct TensorFlowJsRun {
    std::string node;          // the Node.js program
    std::string script;        // run-graph-model.js
    std::string nodeFolder;    // holds node_modules with TensorFlow.js
    std::string modelJson;     // the graph model
    std::string work;          // a folder for the input, outputs and log
    bool halfWeights = false;  // round weights to halves, as the engine stores them
};

inline std::vector<std::vector<float>> runTensorFlowJs(const TensorFlowJsRun& run, const std::vector<float>& input,
                                                       int height, int width, int channels,
                                                       const std::vector<std::string>& outputs) {
    {
        std::ofstream file(run.work + "/input.f32", std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()),
                   static_cast<std::streamsize>(input.size() * sizeof(float)));
    }
    std::string command = run.node + " '" + run.script + "' " + (run.halfWeights ? "--half-weights '" : "'") +
                          run.nodeFolder + "' '" + run.modelJson + "' '" + run.work + "/input.f32' 1 " +
                          std::to_string(height) + " " + std::to_string(width) + " " + std::to_string(channels) + " '" +
                          run.work + "'";
    for (const std::string& name : outputs)
        command += " " + name;
    command += " > '" + run.work + "/node.log' 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream log(run.work + "/node.log");
        ADD_FAILURE() << command << " failed:\n" << log.rdbuf();
        return {};
    }
    std::vector<std::vector<float>> values;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::ifstream file(run.work + "/" + std::to_string(i) + ".f32", std::ios::binary | std::ios::ate);
        std::vector<float> v(static_cast<std::size_t>(file.tellg()) / sizeof(float));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
        values.push_back(std::move(v));
    }
    return values;
}

}  // namespace QuorTesting
