/*
 * Looks up shader text in two tables, first by declared hash and then by file, and reads the disk
 * only when both miss. Whatever is found is stored so that the next request stops earlier. A
 * failed read throws before anything is stored, so a later request tries the disk again.
 */
#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Decimal digits hold no newline, so the first one always ends the hash: 42 with root "a" gives
// "42\na".
std::string hashKey(const IO::FileInfo& info, uint64_t hash) { return std::to_string(hash) + '\n' + info.root; }
}  // namespace

ShaderSourceCache::Text ShaderSourceCache::get(const IO::FileInfo& info, uint64_t declaredHash) {
    // Zero means that no hash was declared, and the hash table is then neither read nor filled.
    const std::string byHash = declaredHash != 0 ? hashKey(info, declaredHash) : std::string();
    if (declaredHash != 0)
        if (Text text = hashes_->get(byHash))
            return text;
    Text text = files_->get(info);
    if (text) {
        // Lets the next request with this hash succeed without the file lookup.
        if (declaredHash != 0)
            hashes_->putInternal(byHash, Text(text));
        return text;
    }
    text = loadSource(info);
    if (!text)
        throw Exception("[Diorel ShaderSourceCache] error on loading shader source");
    if (declaredHash != 0)
        hashes_->putInternal(byHash, Text(text));
    files_->putInternal(info, Text(text));
    return text;
}

ShaderSourceCache::Text ShaderSourceCache::loadSource(const IO::FileInfo& info) {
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
    // Texts already handed out stay alive through their shared pointers.
    files_ = std::make_unique<FileTable>(CAPACITY, true);
    hashes_ = std::make_unique<HashTable>(CAPACITY, true);
}

}  // namespace BV::Diorel::Infrastructure
