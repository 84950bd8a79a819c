#pragma once
// How the neural components get their network: options from the configured
// mean, scale and Core ML mode, the first supported back end of a priority
// list, a conversion through the shared converter when that back end is not
// the CPU engine, else a plain CPU load; and a warm-up run that checks every
// named output is at least as large as its reader needs.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE {
class FileFactory;
namespace Utility {
class ZavaVidModelConverter;
}
}  // namespace OE

namespace OE::ObjectTracker2D {

// A network that an asynchronous conversion delivered after set-up returned;
// its owner installs it between predictions.
class ParkedNetwork {
public:
    void Park(std::unique_ptr<ZavaVid::ZavaVid> network);
    std::unique_ptr<ZavaVid::ZavaVid> Take();

private:
    std::mutex mutex_;
    std::unique_ptr<ZavaVid::ZavaVid> network_;
};

struct NetworkRequest {
    std::string modelFile;
    std::string inputName;
    int inputWidth = 0;
    int inputHeight = 0;
    // Declared to a converter with the input's size: images have three, a lifter's window more.
    int inputChannels = 3;
    std::vector<std::string> outputNames;
    std::vector<ZavaVid::Backend::Type> backends;
    ZavaVid::Options options;
};

// Mean subtraction and scaling switched on; Core ML kept on the CPU in mode CPU.
ZavaVid::Options MakeNetworkOptions(const std::vector<float>& mean, float scale, IConfig::CoreMLMode mode);

// The first supported entry, or the CPU engine.
ZavaVid::Backend::Type ChooseBackend(const std::vector<ZavaVid::Backend::Type>& backends);

// The converted network when the converter finished one at once, else the
// model loaded on the CPU engine. Null, with an error line naming `owner`, when
// the model file is missing or does not load. A conversion that finishes later
// is parked in `late`.
std::unique_ptr<ZavaVid::ZavaVid> LoadNetwork(FileFactory& files, const NetworkRequest& request,
                                              const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                              const std::shared_ptr<ParkedNetwork>& late, const char* owner);

// The same, for callers whose set-up fails by exception: a missing model file
// throws std::runtime_error naming it, a load error passes through.
std::unique_ptr<ZavaVid::ZavaVid> LoadNetworkOrThrow(FileFactory& files, const NetworkRequest& request,
                                                     const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                                     const char* owner);

struct OutputNeed {
    std::string name;
    std::size_t elements = 0;
};

// One prediction on a zero input of the request's size; false, with one error
// line naming `owner` and the output, when an output is missing or smaller
// than its need (or the prediction throws).
bool CheckNetworkOutputs(ZavaVid::ZavaVid& network, int inputWidth, int inputHeight,
                         const std::vector<OutputNeed>& needs, const char* owner, int inputChannels = 3);

std::size_t ElementCount(const ZavaVid::Tensor& tensor);

}  // namespace OE::ObjectTracker2D
