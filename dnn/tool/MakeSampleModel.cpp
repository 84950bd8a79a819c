// Writes small engine models with seeded weights and a raw float input for
// each ("NAME.dnn" and "NAME.f32") into the given folder, for trying dnn_run:
//
//   dnn_make_sample_model FOLDER             conv-relu-pool-fc ("sample")
//   dnn_make_sample_model FOLDER mobilenet   a MobileNet-like network
//   dnn_make_sample_model FOLDER every        one model per layer type

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dnn/tool/SampleModels.h"

namespace {

bool write(const std::string& folder, const DnnSamples::SampleModel& m) {
    std::ofstream model(folder + "/" + m.name + ".dnn", std::ios::binary);
    if (!model || !m.net.SerializeToOstream(&model)) {
        std::cerr << "dnn_make_sample_model: cannot write " << folder << "/" << m.name << ".dnn\n";
        return false;
    }
    std::ofstream raw(folder + "/" + m.name + ".f32", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(m.input.data()), static_cast<std::streamsize>(m.input.size() * 4));
    return static_cast<bool>(raw);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: dnn_make_sample_model FOLDER [mobilenet|every]\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<DnnSamples::SampleModel> models;
    if (argc == 2)
        models.push_back(DnnSamples::convReluPoolFc());
    else if (std::strcmp(argv[2], "mobilenet") == 0)
        models.push_back(DnnSamples::mobileNetLike());
    else if (std::strcmp(argv[2], "every") == 0)
        models = DnnSamples::oneModelPerLayerType();
    else
        return 2;
    for (const auto& m : models)
        if (!write(folder, m))
            return 1;
    if (argc == 3)
        std::cout << "wrote " << models.size() << " models\n";
    return 0;
}
