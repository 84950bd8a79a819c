#include "lns/internal/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace LNS {

FileMapping FileMapping::map(FILE* file, std::uint64_t offset, std::size_t length) {
    FileMapping mapping;
    if (!file || length == 0)
        return mapping;
    const int descriptor = fileno(file);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return mapping;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    if (offset > fileSize || length > fileSize - offset)
        return mapping;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    void* base = ::mmap(nullptr, length + lead, PROT_READ, MAP_PRIVATE, descriptor, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return mapping;
    // The block is read once from front to back.
    ::madvise(base, length + lead, MADV_SEQUENTIAL);
    ::madvise(base, length + lead, MADV_WILLNEED);
    mapping.base_ = base;
    mapping.mappedLength_ = length + lead;
    mapping.data_ = static_cast<const std::uint8_t*>(base) + lead;
    mapping.length_ = length;
    return mapping;
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

FileMapping::~FileMapping() { release(); }

void FileMapping::release() {
    if (base_)
        ::munmap(base_, mappedLength_);
    base_ = nullptr;
    data_ = nullptr;
}

}  // namespace LNS
