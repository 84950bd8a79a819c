/*
 * Lists the entries of a zip archive through minizip and inflates them by index, either into a
 * MemoryBuffer or piece by piece into a sink. An access object hides whether the bytes come from
 * memory or from a file, and its createUnzFile gives a ZipHandle that closes itself. Both
 * constructors run list(), which records each entry's directory position for later jumps. In
 * ON_DEMAND mode the handle used for listing is kept and shared under a mutex; in the other modes
 * each call opens and closes a handle of its own.
 */
#include "lns/internal/ZipCompression.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "lns/LZDecompressor.h"

namespace LNS {

namespace {

// Debian's minizip has no unzOpenBuffer: this function table reads a byte
// block. Each handle gets its own cursor, which minizip's close deletes.
struct MemoryCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

// The cursor already exists before the open and is passed as the opaque value, so it becomes the
// stream itself and the file name is ignored.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* cursor = static_cast<MemoryCursor*>(stream);
    // Reads at the end give 0 and reads across it give what is left, so minizip sees a short count
    // and not bytes beyond the block.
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
    // Written as a subtraction because base + offset could wrap around. With size 100 and base 40,
    // offset 60 passes (40 > 40 is false) and lands on 100, while offset 70 fails (40 > 30) and
    // leaves the cursor where it was.
    if (offset > cursor->size || base > cursor->size - offset)
        return -1;
    cursor->position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf stream) {
    delete static_cast<MemoryCursor*>(stream);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

// Cursors point straight into bytes_, so this object must outlive its handles and the vector must
// not change after construction.
class ZipImplMemory : public ZipCompressionImpl {
public:
    explicit ZipImplMemory(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {}

    ZipHandle createUnzFile() override {
        // The open never fails, so minizip closes (and deletes) the cursor
        // whether or not the archive then opens.
        auto* cursor = new MemoryCursor{bytes_.data(), bytes_.size(), 0};
        zlib_filefunc64_def functions{memoryOpen, memoryRead,  refuseWrite, memoryTell,
                                      memorySeek, memoryClose, memoryError, cursor};
        // The function table may be a local, since minizip copies it into the handle. The name is
        // empty because memoryOpen does not look at it.
        unzFile handle = unzOpen2_64("", &functions);
        if (!handle)
            throw std::runtime_error("Zip: cannot open zip file from memory");
        return ZipHandle(handle, "Zip: cannot close compressed memory handler");
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// minizip's stdio table over an LNS::File: the table's opaque value is the
// file whose stream minizip reads.
class ZipImplFile : public ZipCompressionImpl {
public:
    ZipImplFile(std::unique_ptr<File> file, std::uint8_t mode) : file_(std::move(file)), mode_(mode) {}

    // Rewinds because the file can arrive at any position. A null stream makes minizip's open
    // fail, and then it does not call the close function.
    static voidpf ZCALLBACK openFileFunc(voidpf opaque, const void*, int) {
        FILE* stream = static_cast<File*>(opaque)->getFILE();
        if (stream != nullptr)
            fseeko(stream, 0, SEEK_SET);
        return stream;
    }
    // Mode 0: the handle's private copy of the file goes with the handle.
    static int ZCALLBACK closeFileFunc(voidpf opaque, voidpf) {
        delete static_cast<File*>(opaque);
        return 0;
    }
    // Outside mode 0 the stream belongs to file_, so closing a handle must leave it open.
    static int ZCALLBACK closeFileFuncEmpty(voidpf, voidpf) { return 0; }

    ZipHandle createUnzFile() override {
        zlib_filefunc64_def functions{};
        // Fills in the stdio read, seek and tell functions; the open and close entries are
        // replaced below.
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = openFileFunc;
        // Mode 0 gives every handle a private copy of the file, so that handles
        // never share a file position.
        std::unique_ptr<File> copy;
        if (mode_ == ReadMode::FILE_WINDOW) {
            copy = file_->makeCopy();
            functions.zclose_file = closeFileFunc;
            functions.opaque = copy.get();
        } else {
            functions.zclose_file = closeFileFuncEmpty;
            functions.opaque = file_.get();
        }
        // The copy is minizip's once its stream is open: minizip closes every
        // stream it opened, a failed archive's too.
        const bool opens = static_cast<File*>(functions.opaque)->getFILE() != nullptr;
        unzFile handle = unzOpen2_64("", &functions);
        // The stream was checked before the call because a failed open may already have deleted
        // the copy through closeFileFunc. Releasing it here prevents a second delete; if the copy
        // had no stream, minizip never took it and the unique_ptr still frees it.
        if (opens)
            copy.release();
        if (!handle)
            throw std::runtime_error("Zip: cannot open zip file: " + file_->getPath() +
                                     " size:" + std::to_string(file_->getFileSize()));
        return ZipHandle(handle, "Zip: cannot close compressed file handler");
    }

private:
    std::unique_ptr<File> file_;
    std::uint8_t mode_;
};

// The largest first allocation for an entry; a zip that lies about its sizes
// fails on reading before memory is spent on the lie.
constexpr std::size_t INITIAL_ENTRY_RESERVE = 16 * 1024 * 1024;

}  // namespace

// The source is left with null, so only one of the two handles closes the archive.
ZipHandle::ZipHandle(ZipHandle&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), closeError_(other.closeError_) {}

ZipHandle& ZipHandle::operator=(ZipHandle&& other) noexcept {
    if (this != &other) {
        if (file_)
            unzClose(file_);
        file_ = std::exchange(other.file_, nullptr);
        closeError_ = other.closeError_;
    }
    return *this;
}

// The close status is ignored here, as a destructor may run while an exception is passing. Code
// that wants a failed close reported calls close() first.
ZipHandle::~ZipHandle() {
    if (file_)
        unzClose(file_);
}

// The member is cleared before the result is checked, so the destructor does not close again after
// a throw. A second call throws as well, since minizip rejects a null handle.
void ZipHandle::close() {
    if (unzClose(std::exchange(file_, nullptr)) != UNZ_OK)
        throw std::runtime_error(closeError_);
}

ZipCompression::ZipCompression(std::unique_ptr<File> file, std::uint8_t mode) : mode_(mode) {
    // The whole file is read at once and closed when the constructor returns; from then on the
    // archive is served from memory.
    if (mode == ReadMode::LOAD_BLOCK) {
        file->seek(0, SEEK_SET);
        access_ = std::make_unique<ZipImplMemory>(file->readAll());
    } else {
        access_ = std::make_unique<ZipImplFile>(std::move(file), mode);
    }
    list();
}

// The mode is set to FILE_WINDOW so that each later call opens its own handle, which here is just
// another cursor over the same bytes.
ZipCompression::ZipCompression(std::vector<std::uint8_t>&& bytes)
    : access_(std::make_unique<ZipImplMemory>(std::move(bytes))), mode_(ReadMode::FILE_WINDOW) {
    list();
}

ZipCompression::~ZipCompression() = default;

void ZipCompression::list() {
    ZipHandle handle = access_->createUnzFile();
    int status = unzGoToFirstFile(handle.get());
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(handle.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw std::runtime_error("Zip: error while read compressed file");
        // minizip adds a terminating null only when the name leaves room for it, so the length is
        // bounded. A name of 1024 bytes or more is cut to its first 1024.
        std::string text(name, strnlen(name, sizeof name));
        // Names ending in a slash or backslash stand for folders and are not listed.
        if (!text.empty() && text.back() != '/' && text.back() != '\\') {
            unz64_file_pos position{};
            if (unzGetFilePos64(handle.get(), &position) != UNZ_OK)
                throw std::runtime_error("Zip: get file pos error");
            // Sizes are kept in 32 bits; this minizip reads no zip64 sizes (a
            // zip64 entry lists with the 32-bit field's 0xFFFFFFFF).
            Entry entry;
            entry.name = "/" + text;
            // Not a byte offset but the entry's index in positions_, which grows in step with
            // listed_. An archive holding "a/", "a/b.txt" and "c.txt" lists "/a/b.txt" with 0 and
            // "/c.txt" with 1.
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
    else
        handle.close();
}

// Delivers exactly size bytes or throws. For 2,500,000 bytes the reads ask for 1,048,576, again
// 1,048,576 and then 402,848. With size 0 the entry is opened and closed but the sink is not
// called.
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
            // Zero means the data ended before the promised size, and a negative value is a
            // minizip error; both are reported after the entry is closed.
            if (got <= 0) {
                failed = true;
                break;
            }
            sink(chunk.data(), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
        }
    } catch (...) {
        // Reached when the sink throws. The entry is closed first, because a shared handle goes on
        // to serve later calls.
        unzCloseCurrentFile(handle);
        throw;
    }
    // minizip compares the checksum here, once the entry has been read to its end. The sink has
    // received every piece by then, so its data counts as good only when this method returns
    // normally.
    const int closed = unzCloseCurrentFile(handle);
    if (failed || done != size)
        throw std::runtime_error("Zip: decompress error");
    if (closed != UNZ_OK)
        throw std::runtime_error("Zip: cannot close decompressed file");
}

// The reserve is only a starting size: an entry listed at 3 GiB reserves 16 MiB, and the vector
// grows beyond that as bytes really arrive.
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
        // A handle has one current entry and one read position, so the lock covers the whole
        // inflation, not just the jump to the entry.
        std::lock_guard<std::mutex> lock(lock_);
        return decompressWith(handle_.get(), index, size);
    }
    ZipHandle handle = access_->createUnzFile();
    std::unique_ptr<MemoryBuffer> buffer = decompressWith(handle.get(), index, size);
    handle.close();
    return buffer;
}

// In ON_DEMAND mode the sink runs with lock_ held, so it must not call decompress or inflate on
// this object: the mutex is not recursive.
void ZipCompression::inflate(std::size_t index, std::uint32_t size, const ChunkSink& sink) {
    if (mode_ == ReadMode::ON_DEMAND) {
        std::lock_guard<std::mutex> lock(lock_);
        inflateWith(handle_.get(), index, size, sink);
        return;
    }
    ZipHandle handle = access_->createUnzFile();
    inflateWith(handle.get(), index, size, sink);
    // Closed explicitly so that a failure is thrown; the destructor alone would hide it.
    handle.close();
}

}  // namespace LNS
