#pragma once
// Shrinks an engine network by k-means weight sharing: the weights of its
// convolution, deconvolution and fully connected layers become a code book
// of at most 2^bits centres (most used first) and one byte per weight.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"

namespace ZavaVid::ModelConversion {

class ModelCompressor {
public:
    enum class Status : std::uint8_t { Idle = 0, Running = 1, Failed = 2, Stopping = 3, Finished = 4 };

    // Indices are single bytes: a width outside 0 to 8 bits is refused (InvalidArgumentException).
    explicit ModelCompressor(int numBits = 8, int maxIterations = 300, int attempts = 1, float epsilon = 0.001f);

    Status getStatus() const { return m_status.load(); }
    // Asks a running compress to stop before its next layer.
    void requestStop() { m_status.store(Status::Stopping); }

    int estimateCompressedModelByteSize(const Network::Darido& network) const;
    // A compressed copy; empty (status Failed) when anything failed.
    std::unique_ptr<Network::Darido> compress(const Network::Darido& network,
                                              const std::function<void(float)>& progress);

    static const std::set<std::string>& CompressableLayers();

private:
    int m_numBits;
    int m_maxIterations;
    int m_attempts;
    float m_epsilon;
    std::string m_methodName = "KMEANS++";
    std::atomic<Status> m_status{Status::Idle};
};

// Resident memory of the process in megabytes, -1 when unknown.
float GetMemoryUsageMB();

}  // namespace ZavaVid::ModelConversion
