#pragma once
// The neural depth system: one depth map per finished job, computed inline
// or on a one-thread worker. On the worker the caller never waits: frames
// that arrive while a job runs are dropped and the published map is one job
// behind the newest frame.

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace OE {
class FileFactory;
}

namespace OE::Depth {

class System {
public:
    struct GlobalParams {
        bool runAsync = false;
        std::uint8_t algorithmType = 0;  // 0: the neural network algorithm
        std::string cachePath;           // converted models; empty disables conversion
    };

    explicit System(const GlobalParams& params);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // An empty name reads "config.json". Throws std::runtime_error
    // ("Specified algorithm is not supported", or the algorithm's set-up
    // error); the previous algorithm then stays in place.
    void Init(const std::shared_ptr<FileFactory>& files, const std::string& configName);
    // Does nothing before a successful Init. Errors of a frame are thrown
    // here (on the worker: by the Update that collects the job); the
    // published map keeps its last value.
    void Update(const cv::Mat& frame, double timestamp);
    cv::Mat GetDepthMap() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::Depth
