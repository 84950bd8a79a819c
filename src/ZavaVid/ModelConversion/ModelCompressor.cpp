/*
 * Works on a deep copy of the network and replaces the half-precision weights in blob 0 of each
 * chosen layer by k-means indices and a table of centres, leaving the source untouched. The size
 * estimate and compress share one rule: a layer is taken only when indices and centres need fewer
 * bytes than the weights. The atomic status links compress to other threads: it looks for a stop
 * request between layers, and it turns an exception into Failed and an empty result.
 */
#include "src/ZavaVid/ModelConversion/ModelCompressor.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <unistd.h>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Kmeans1D.h"

namespace ZavaVid::ModelConversion {
namespace {
// Counted from the dims, not from the stored data, which packs two weights into one entry. The
// 64-bit first factor widens the whole product: 50000 x 50000 weights, 2.5 billion, would not fit
// in 32 bits.
std::int64_t weightCount(const protobuf_dnn::LayerParameter& layer) {
    if (layer.blobs_size() == 0)
        return 0;
    const auto& b = layer.blobs(0);
    return std::int64_t{b.num()} * b.channels() * b.height() * b.width();
}

// A layer already compressed no longer has its weights in the blob's data, so a second pass must
// leave it alone.
bool compressible(const protobuf_dnn::LayerParameter& layer) {
    return ModelCompressor::CompressableLayers().count(layer.type()) && !layer.is_compressed();
}
}  // namespace

ModelCompressor::ModelCompressor(int numBits, int maxIterations, int attempts, float epsilon)
    : m_numBits(numBits), m_maxIterations(maxIterations), m_attempts(attempts), m_epsilon(epsilon) {
    // 2^bits clusters: a negative width has no such count, and above 8 an index
    // no longer fits its byte.
    if (numBits < 0 || numBits > 8)
        throw InvalidArgumentException("ModelCompressor", "ModelCompressor",
                                       "Index width must be 0 to 8 bits: indices are stored as single bytes");
}

const std::set<std::string>& ModelCompressor::CompressableLayers() {
    static const std::set<std::string> types = {"conv", "deconv", "depthdeconv", "innerproduct"};
    return types;
}

int ModelCompressor::estimateCompressedModelByteSize(const Network::Darido& network) const {
    const int k = 1 << m_numBits;
    std::int64_t saving = 0;
    for (const auto& connection : network.GetNetParameter()->layers()) {
        if (!compressible(connection.layer()))
            continue;
        const std::int64_t n = weightCount(connection.layer());
        // Two bytes per half-precision weight, against one index byte each plus 4 bytes per
        // centre. At 8 bits k is 256, so 5000 weights save 10000 - 6024 = 3976 bytes, while 1024
        // or fewer save nothing.
        const std::int64_t s = 2 * n - (n + 4 * k);
        if (s > 0)
            saving += s;
    }
    return static_cast<int>(static_cast<std::int64_t>(network.GetNetParameter()->ByteSizeLong()) - saving);
}

std::unique_ptr<Network::Darido> ModelCompressor::compress(const Network::Darido& network,
                                                           const std::function<void(float)>& progress) {
    // Overwrites a stop requested before this point; only later requests count.
    m_status.store(Status::Running);
    try {
        auto copy = std::make_unique<Network::Darido>();
        *copy->GetNetParameter() = *network.GetNetParameter();
        ModelParams io;
        io.m_modelInputs = network.m_inputs;
        io.m_modelOutputs = network.m_outputs;
        copy->ConfigureInputsAndOutputs(io);
        float total = 0.0f, processed = 0.0f;
        if (progress)
            for (const auto& connection : network.GetNetParameter()->layers())
                if (compressible(connection.layer()))
                    total += static_cast<float>(weightCount(connection.layer()));
        const int k = 1 << m_numBits;
        for (auto& connection : *copy->GetNetParameter()->mutable_layers()) {
            // A stop keeps the layers done so far: the partly compressed copy is still returned,
            // with status Finished.
            if (m_status.load() == Status::Stopping)
                break;
            auto& layer = *connection.mutable_layer();
            if (!compressible(layer))
                continue;
            const std::int64_t n = weightCount(layer);
            if (n > 4 * k) {
                auto& blob = *layer.mutable_blobs(0);
                if (static_cast<std::int64_t>(blob.data_size()) * 2 < n)
                    throw UserVisibleException("Layer '" + layer.name() + "' holds fewer weights than its dims give");
                std::vector<float> weights(static_cast<std::size_t>(n));
                for (std::int64_t i = 0; i < n; ++i) {
                    std::uint32_t word;
                    // Each float entry carries two 16-bit halves as raw bits, hence memcpy instead
                    // of a numeric conversion. Weight 5 is in entry 5 / 2 = 2 and, being odd, in
                    // its upper half.
                    const float entry = blob.data(static_cast<int>(i / 2));
                    std::memcpy(&word, &entry, sizeof word);
                    weights[static_cast<std::size_t>(i)] =
                        Blob::HalfToFloat(static_cast<std::uint16_t>(i % 2 ? word >> 16 : word & 0xffffu));
                }
                const int clusters = static_cast<int>(std::min<std::int64_t>(k, n));
                std::vector<int> labels;
                std::vector<float> centers;
                Utils::Kmeans1D(weights, clusters, labels,
                                cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, m_maxIterations,
                                                 static_cast<double>(m_epsilon)),
                                m_attempts, Utils::KmeansFlags::PP_CENTERS, centers);
                std::vector<std::int64_t> uses(centers.size(), 0);
                for (int l : labels)
                    ++uses[static_cast<std::size_t>(l)];
                std::vector<int> order(centers.size());
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
                });
                // Inverts the order, so that labels can be renumbered to match the sorted centres.
                // With uses 2, 5, 3 the order is 1, 2, 0 and rank is 2, 0, 1: label 0 is stored as
                // index 2, the place where centre 0 is written below.
                std::vector<int> rank(centers.size());
                for (std::size_t r = 0; r < order.size(); ++r)
                    rank[static_cast<std::size_t>(order[r])] = static_cast<int>(r);
                std::string indices(static_cast<std::size_t>(n), '\0');
                for (std::int64_t i = 0; i < n; ++i)
                    indices[static_cast<std::size_t>(i)] =
                        static_cast<char>(rank[static_cast<std::size_t>(labels[static_cast<std::size_t>(i)])] & 0xff);
                layer.set_is_compressed(true);
                layer.set_compression_method(protobuf_dnn::LayerParameter::KMEANS_COMPRESSION);
                // Only the values are replaced; the dims stay and still give the number of
                // indices.
                blob.clear_data();
                blob.set_quantized_data(indices);
                auto* book = layer.mutable_centers()->mutable_data();
                book->Clear();
                for (int o : order)
                    book->Add(centers[static_cast<std::size_t>(o)]);
            }
            if (progress) {
                // Layers too small to compress count as well, since the total includes them;
                // otherwise the last call would fall short of 1.
                processed += static_cast<float>(n);
                progress(processed / total);
            }
        }
        m_status.store(Status::Finished);
        return copy;
    } catch (...) {
        // The exception for missing weights ends here too, as does one thrown by the progress
        // callback: the caller sees only the status and an empty pointer.
        m_status.store(Status::Failed);
        return nullptr;
    }
}

float GetMemoryUsageMB() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(statm >> size >> resident))
        return -1.0f;
    // The second statm field counts pages, not bytes: 25600 pages of 4096 bytes give 100 MB.
    return static_cast<float>(static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0);
}

}  // namespace ZavaVid::ModelConversion
