#pragma once
// Writer of lens archives, from a folder on disk or from files packed in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lns/CompressionStrategy.h"
#include "lns/Format.h"

namespace LNS {

class ICompressorImpl {
public:
    virtual void compressMemory(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                                std::vector<std::uint8_t>& out) = 0;
    virtual void compressDir(const std::string& folder, const std::string& archivePath) = 0;
    virtual void setCompressionStrategy(std::unique_ptr<ICompressionStrategy> strategy) = 0;
    virtual ~ICompressorImpl() = default;

    static std::unique_ptr<ICompressorImpl> createCompressor(const LNSCompressorConfig& config);
};

class LZCompressor {
public:
    explicit LZCompressor(const LNSCompressorConfig& config);
    ~LZCompressor();

    void compress(const std::string& folder, const std::string& archivePath);
    // Every entry's offset + size must lie within bytes.
    void compress(const std::vector<std::uint8_t>& bytes, const std::vector<Entry>& entries,
                  std::vector<std::uint8_t>& out);
    void setCompressionStrategy(std::unique_ptr<ICompressionStrategy> strategy);

private:
    std::unique_ptr<ICompressorImpl> impl_;
};

}  // namespace LNS
