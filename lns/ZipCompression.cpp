#include "lns/internal/ZipCompression.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Src/Common/Log.h"
#include "lns/LZDecompressor.h"

namespace LNS {

namespace {

// Debian's minizip has no unzOpenBuffer: this function table reads a byte
// block. Each handle gets its own cursor.
struct MemoryCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* cursor = static_cast<MemoryCursor*>(stream);
    if (cursor->position >= cursor->size)
        return 0;
    std::size_t n = std::min<std::size_t>(size, cursor->size - cursor->position);
    std::memcpy(buffer, cursor->data + cursor->position, n);
    cursor->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK refuseWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream) { return static_cast<MemoryCursor*>(stream)->position; }

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* cursor = static_cast<MemoryCursor*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = cursor->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = cursor->size; break;
        default: return -1;
    }
    if (offset > cursor->size || base > cursor->size - offset)
        return -1;
    cursor->position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

class ZipImplMemory : public ZipCompressionImpl {
public:
    explicit ZipImplMemory(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {}

    Handle createUnzFile() override {
        auto cursor = std::make_unique<MemoryCursor>(MemoryCursor{bytes_.data(), bytes_.size(), 0});
        zlib_filefunc64_def functions{memoryOpen, memoryRead,  refuseWrite, memoryTell,
                                      memorySeek, memoryClose, memoryError, cursor.get()};
        unzFile handle = unzOpen2_64("", &functions);
        if (!handle)
            throw std::runtime_error("Zip: cannot open zip file from memory");
        MemoryCursor* owned = cursor.release();
        return Handle(handle, [owned](void* h) {
            if (unzClose(h) != UNZ_OK)
                BV_LOG_ERROR("Zip: cannot close compressed memory handler\n");
            delete owned;
        });
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Over a C stream: the opaque value is the LNS::File whose stream minizip reads.
voidpf ZCALLBACK fileOpen(voidpf opaque, const void*, int) {
    auto* file = static_cast<File*>(opaque);
    if (!file->isOpened() || fseeko(file->getFILE(), 0, SEEK_SET) != 0)
        return nullptr;
    return file->getFILE();
}

uLong ZCALLBACK fileRead(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK fileTell(voidpf, voidpf stream) {
    off_t position = ftello(static_cast<FILE*>(stream));
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK fileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK fileError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

class ZipImplFile : public ZipCompressionImpl {
public:
    ZipImplFile(std::unique_ptr<File> file, std::uint8_t mode) : file_(std::move(file)), mode_(mode) {}

    Handle createUnzFile() override {
        // Mode 0 gives every handle a private copy of the file, so that handles
        // never share a file position.
        std::unique_ptr<File> copy;
        File* target = file_.get();
        if (mode_ == ReadMode::FILE_WINDOW) {
            copy = file_->makeCopy();
            target = copy.get();
        }
        zlib_filefunc64_def functions{fileOpen, fileRead,    refuseWrite, fileTell,
                                      fileSeek, memoryClose, fileError,   target};
        unzFile handle = unzOpen2_64("", &functions);
        if (!handle)
            throw std::runtime_error("Zip: cannot open zip file: " + file_->getPath() +
                                     " size:" + std::to_string(file_->getFileSize()));
        File* owned = copy.release();
        return Handle(handle, [owned](void* h) {
            if (unzClose(h) != UNZ_OK)
                BV_LOG_ERROR("Zip: cannot close compressed file handler\n");
            delete owned;
        });
    }

private:
    std::unique_ptr<File> file_;
    std::uint8_t mode_;
};

// The largest first allocation for an entry; a zip that lies about its sizes
// fails on reading before memory is spent on the lie.
constexpr std::size_t INITIAL_ENTRY_RESERVE = 16 * 1024 * 1024;

}  // namespace

ZipCompression::ZipCompression(std::unique_ptr<File> file, std::uint8_t mode) : mode_(mode) {
    if (mode == ReadMode::LOAD_BLOCK) {
        file->seek(0, SEEK_SET);
        access_ = std::make_unique<ZipImplMemory>(file->readAll());
    } else {
        access_ = std::make_unique<ZipImplFile>(std::move(file), mode);
    }
    list();
}

ZipCompression::ZipCompression(std::vector<std::uint8_t>&& bytes)
    : access_(std::make_unique<ZipImplMemory>(std::move(bytes))), mode_(ReadMode::FILE_WINDOW) {
    list();
}

ZipCompression::~ZipCompression() = default;

void ZipCompression::list() {
    ZipCompressionImpl::Handle handle = access_->createUnzFile();
    int status = unzGoToFirstFile(handle.get());
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(handle.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw std::runtime_error("Zip: error while read compressed file");
        std::string text(name, strnlen(name, sizeof name));
        if (!text.empty() && text.back() != '/' && text.back() != '\\') {
            unz64_file_pos position{};
            if (unzGetFilePos64(handle.get(), &position) != UNZ_OK)
                throw std::runtime_error("Zip: get file pos error");
            // Sizes are kept in 32 bits: a larger (zip64) entry is refused, not wrapped.
            constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
            if (info.compressed_size > U32_MAX || info.uncompressed_size > U32_MAX || positions_.size() >= U32_MAX)
                throw std::runtime_error("Zip: error while read compressed file");
            Entry entry;
            entry.name = "/" + text;
            entry.offset = static_cast<std::uint32_t>(positions_.size());
            entry.compressedSize = static_cast<std::uint32_t>(info.compressed_size);
            entry.size = static_cast<std::uint32_t>(info.uncompressed_size);
            listed_.push_back(std::move(entry));
            positions_.push_back({position.pos_in_zip_directory, position.num_of_file});
        }
        status = unzGoToNextFile(handle.get());
    }
    if (mode_ == ReadMode::ON_DEMAND)
        handle_ = std::move(handle);
}

void ZipCompression::inflateWith(void* handle, std::size_t index, std::uint32_t size, const ChunkSink& sink) {
    if (index >= positions_.size())
        throw std::runtime_error("Zip: cannot open entry");
    unz64_file_pos position{positions_[index].directoryOffset, positions_[index].fileNumber};
    if (unzGoToFilePos64(handle, &position) != UNZ_OK || unzOpenCurrentFile(handle) != UNZ_OK)
        throw std::runtime_error("Zip: cannot open entry");
    constexpr std::size_t STEP = 1 << 20;
    std::vector<std::uint8_t> chunk(std::min<std::size_t>(STEP, size));
    std::uint64_t done = 0;
    bool failed = false;
    try {
        while (done < size) {
            const std::size_t want = std::min<std::uint64_t>(chunk.size(), size - done);
            const int got = unzReadCurrentFile(handle, chunk.data(), static_cast<unsigned>(want));
            if (got <= 0) {
                failed = true;
                break;
            }
            sink(chunk.data(), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
        }
    } catch (...) {
        unzCloseCurrentFile(handle);
        throw;
    }
    // Bytes beyond the announced size mean the directory lied as well; reading
    // stops one byte past it, whatever the entry really holds.
    std::uint8_t probe;
    if (!failed && unzReadCurrentFile(handle, &probe, 1) != 0)
        failed = true;
    const int closed = unzCloseCurrentFile(handle);
    if (failed || done != size)
        throw std::runtime_error("Zip: decompress error");
    if (closed != UNZ_OK)
        throw std::runtime_error("Zip: cannot close decompressed file");
}

std::unique_ptr<MemoryBuffer> ZipCompression::decompressWith(void* handle, std::size_t index, std::uint32_t size) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::min<std::size_t>(size, INITIAL_ENTRY_RESERVE));
    inflateWith(handle, index, size, [&bytes](const std::uint8_t* data, std::size_t length) {
        bytes.insert(bytes.end(), data, data + length);
    });
    return std::make_unique<MemoryBuffer>(std::move(bytes));
}

std::unique_ptr<MemoryBuffer> ZipCompression::decompress(std::size_t index, std::uint32_t size) {
    if (mode_ == ReadMode::ON_DEMAND) {
        std::lock_guard<std::mutex> lock(lock_);
        return decompressWith(handle_.get(), index, size);
    }
    ZipCompressionImpl::Handle handle = access_->createUnzFile();
    return decompressWith(handle.get(), index, size);
}

void ZipCompression::inflate(std::size_t index, std::uint32_t size, const ChunkSink& sink) {
    if (mode_ == ReadMode::ON_DEMAND) {
        std::lock_guard<std::mutex> lock(lock_);
        inflateWith(handle_.get(), index, size, sink);
        return;
    }
    ZipCompressionImpl::Handle handle = access_->createUnzFile();
    inflateWith(handle.get(), index, size, sink);
}

}  // namespace LNS
