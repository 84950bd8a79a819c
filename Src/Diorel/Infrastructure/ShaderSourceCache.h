#pragma once
// Shader texts read once and shared by every pass that uses the same file. Texts are
// found by the resolved file, or by the content hash a scene file declares for it. A
// declared hash is lens data, so it is only trusted within the lens that declared it:
// the hash key includes the lens root, and one lens cannot obtain another's shader.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/IO/FileInfoHash.h"
#include "Src/OpenGL/LRUCache.h"

namespace BV::Diorel::Infrastructure {

class ShaderSourceCache {
public:
    static constexpr uint32_t CAPACITY = 128;
    using Text = std::shared_ptr<const std::string>;

    // The text of the file (already resolved to the back end's variant); never empty.
    Text get(const IO::FileInfo& info, uint64_t declaredHash);
    // Reads the file; consults no cache.
    static Text loadSource(const IO::FileInfo& info);
    void clear();
    std::size_t size() const { return files_->size(); }
    std::size_t hashedSize() const { return hashes_->size(); }

private:
    // Entries come only from explicit puts: a miss stores nothing and answers empty.
    using FileTable = Cache<IO::FileInfo, Text, IO::FileInfoHash>;
    using HashTable = Cache<std::string, Text, std::hash<std::string>>;  // lens root and declared hash

    std::unique_ptr<FileTable> files_ = std::make_unique<FileTable>(CAPACITY, true);
    std::unique_ptr<HashTable> hashes_ = std::make_unique<HashTable>(CAPACITY, true);
};

}  // namespace BV::Diorel::Infrastructure
