#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"

namespace BV::Diorel::Infrastructure {

namespace {
std::string fileKey(const IO::FileInfo& info) {
    return std::to_string(info.location) + '\n' + info.root + '\n' + info.name;
}
std::string hashKey(const IO::FileInfo& info, uint64_t hash) { return std::to_string(hash) + '\n' + info.root; }
}  // namespace

template <typename Key>
std::shared_ptr<const std::string> ShaderSourceCache::Table<Key>::find(const Key& key) {
    auto found = entries_.find(key);
    if (found == entries_.end())
        return nullptr;
    order_.splice(order_.begin(), order_, found->second.second);
    return found->second.first;
}

template <typename Key>
void ShaderSourceCache::Table<Key>::put(const Key& key, std::shared_ptr<const std::string> text) {
    if (!text)
        throw Exception("[Diorel Cache] cache cannot put nullptr value!");
    if (entries_.count(key))
        throw Exception("[Diorel Cache] cache value already exists!");
    order_.push_front(key);
    entries_.emplace(key, std::make_pair(std::move(text), order_.begin()));
    while (entries_.size() > CAPACITY) {
        entries_.erase(order_.back());
        order_.pop_back();
    }
}

std::shared_ptr<const std::string> ShaderSourceCache::get(const IO::FileInfo& info, uint64_t declaredHash) {
    const std::string byHash = declaredHash != 0 ? hashKey(info, declaredHash) : std::string();
    if (declaredHash != 0)
        if (auto text = hashes_.find(byHash))
            return text;
    const std::string byFile = fileKey(info);
    auto text = files_.find(byFile);
    if (!text) {
        text = loadSource(info);
        files_.put(byFile, text);
    }
    if (declaredHash != 0)
        hashes_.put(byHash, text);
    if (!text)
        throw Exception("[Diorel ShaderSourceCache] error on loading shader source");
    return text;
}

std::shared_ptr<const std::string> ShaderSourceCache::loadSource(const IO::FileInfo& info) {
    const std::string path = info.getFullPath();
    auto file = IO::File::tryOpenRead(path);
    if (!file || !file->isOpen())
        throw Exception(
            "std::shared_ptr<const std::string> BV::Diorel::Infrastructure::ShaderSourceCache::loadSource(const "
            "BV::IO::FileInfo &): Failed to open file \"" +
            path + "\"");
    return std::make_shared<const std::string>(file->readAllText());
}

void ShaderSourceCache::clear() {
    files_.clear();
    hashes_.clear();
}

}  // namespace BV::Diorel::Infrastructure
