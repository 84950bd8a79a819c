#pragma once
// Shader texts read once and shared by every pass that uses the same file. Texts are
// found by the resolved file, or by the content hash a scene file declares for it. A
// declared hash is lens data, so it is only trusted within the lens that declared it:
// the hash key includes the lens root, and one lens cannot obtain another's shader.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/Common/IO/FileInfo.h"

namespace BV::Diorel::Infrastructure {

class ShaderSourceCache {
public:
    static constexpr std::size_t CAPACITY = 128;

    // The text of the file (already resolved to the back end's variant); never empty.
    std::shared_ptr<const std::string> get(const IO::FileInfo& info, uint64_t declaredHash);
    // Reads the file; consults no cache.
    static std::shared_ptr<const std::string> loadSource(const IO::FileInfo& info);
    void clear();
    std::size_t size() const { return files_.size(); }

private:
    // Least recently used entries leave first once a table holds more than CAPACITY.
    template <typename Key>
    class Table {
    public:
        std::shared_ptr<const std::string> find(const Key& key);
        void put(const Key& key, std::shared_ptr<const std::string> text);
        void clear() {
            order_.clear();
            entries_.clear();
        }
        std::size_t size() const { return entries_.size(); }

    private:
        std::list<Key> order_;
        std::unordered_map<Key, std::pair<std::shared_ptr<const std::string>, typename std::list<Key>::iterator>>
            entries_;
    };

    Table<std::string> files_;   // location, root and name
    Table<std::string> hashes_;  // lens root and declared hash
};

}  // namespace BV::Diorel::Infrastructure
