// Loads a model through the model manager and predicts on it, printing each
// named output's shape and the time per run.
//
//   zavavid_run MODEL INPUT_NAME W H C OUTPUT[,OUTPUT...] [RUNS]
//
// MODEL is an engine model file, plain or scrambled, or an entry of a lens
// archive as "lns://ARCHIVE@@ENTRY". The input is a seeded ramp of W x H x C
// floats (NHWC, batch 1).

#include "Src/Common/Base/ProgramStartUp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lns/ZFileSystem.h"
#include "src/ZavaVid/ModelManager.h"

namespace {

int usage() {
    std::cerr << "usage: zavavid_run MODEL INPUT_NAME W H C OUTPUT[,OUTPUT...] [RUNS]\n";
    // Status 2 marks a wrong command line, while failures in loading or running return 1.
    return 2;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    // Empty items are dropped, so "a,,b" gives a and b, and "," gives an empty list, which main
    // answers with the usage text.
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// An archive entry read whole into memory: the manager needs a seekable stream.
std::shared_ptr<std::istream> archiveEntry(const std::string& zPath) {
    // A null result stands for an archive that does not open as well as for an entry that is not
    // found; main reports both the same way.
    auto archive = BV::ZFileSystem::getFileSystem()->openArchive(zPath);
    if (!archive)
        return nullptr;
    FILE* file = BV::ZFileSystem::getFileSystem()->getFile(zPath);
    if (!file)
        return nullptr;
    std::string bytes;
    char chunk[65536];
    // The entry is gathered in chunks of up to 64 KiB, and the loop ends when fread delivers
    // nothing more.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    std::fclose(file);
    // The string stream keeps its own copy of the bytes, so it stays usable after the file is
    // closed and this function returns.
    return std::make_shared<std::istringstream>(bytes);
}

bool parseDim(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text has to be a number: "12x" stops at the x and is refused. Empty text parses as
    // 0 and falls below the range, and a number too large for long is clamped by strtol and lands
    // outside it. out is left unchanged on refusal.
    if (*end != '\0' || v < 1 || v > 16384)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc < 7 || argc > 8)
        return usage();
    const std::string modelPath = argv[1];
    int w = 0, h = 0, c = 0, runs = 10;
    if (!parseDim(argv[3], w) || !parseDim(argv[4], h) || !parseDim(argv[5], c))
        return usage();
    // The run count goes through the same check as the dimensions, so it is at least 1 and the
    // division for the average never meets zero.
    if (argc == 8 && (!parseDim(argv[7], runs)))
        return usage();
    const std::vector<std::string> outputs = split(argv[6]);
    if (outputs.empty())
        return usage();

    using Manager = ZavaVid::ModelManager;
    try {
        ZavaVid::ModelParams params({argv[2]}, outputs);
        // The order is width, height, channels, batch. The shape is set before the loading
        // parameters are built from params.
        params.m_modelInputs[0].shape = ZavaVid::TensorShape{w, h, c, 1};
        std::shared_ptr<std::istream> stream;
        if (BV::ZFileSystem::isZPath(modelPath)) {
            stream = archiveEntry(modelPath);
            if (!stream) {
                std::cerr << "zavavid_run: no entry " << modelPath << "\n";
                return 1;
            }
        }
        // Only archive paths have filled the stream by now; a plain file is handed over by its
        // path.
        Manager::ModelSource source = stream ? Manager::ModelSource(stream) : Manager::ModelSource(modelPath);
        auto loading = std::make_shared<Manager::LoadingParams>(
            params, ZavaVid::Backend::DarIDO, source,
            std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::CoreML, ZavaVid::Backend::DarIDO}, ZavaVid::Options{},
            Manager::Load);
        Manager manager((std::filesystem::temp_directory_path() / "zavavid_run_cache").string());
        Manager::LoadResult result = manager.LoadModel(loading, true).get();
        // A load can fail without throwing, so the model is checked before use; exceptions are
        // reported by the handler at the end.
        if (!result.model) {
            std::cerr << "zavavid_run: the model did not load\n";
            return 1;
        }

        // Each factor is widened before multiplying: the largest permitted sizes give 16384^3 =
        // 2^42 elements, too many for a 32-bit int.
        std::vector<float> input(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                 static_cast<std::size_t>(c));
        // The values repeat every 29 elements and stay below 1: element 28 is 28/29, element 29 is
        // 0 again. Equal dimensions therefore give equal input on every start.
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(i % 29) / 29.0f;
        // The tensor borrows the vector's memory, so input must stay alive and unresized through
        // the predictions.
        ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(
            params.m_modelInputs[0].shape, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, input.data());
        // This first prediction lies outside the timing, so costs met only on the first run do not
        // enter the average.
        ZavaVid::TensorMap named = result.model->Predict(tensor, false);
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r)
            named = result.model->Predict(tensor, false);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
        for (const std::string& name : outputs) {
            auto found = named.find(name);
            // A missing output is printed and skipped; the remaining ones are still listed and the
            // exit status stays 0.
            if (found == named.end()) {
                std::cout << "output " << name << " missing\n";
                continue;
            }
            const auto& s = found->second.GetShape();
            std::cout << "output " << name << " width " << s.width << " height " << s.height << " channels "
                      << s.channels << " batch " << s.batch << "\n";
        }
        std::cout << "ms_per_run " << ms << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zavavid_run: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
