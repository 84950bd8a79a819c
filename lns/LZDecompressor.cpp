#include "lns/LZDecompressor.h"

#include <cstring>
#include <stdexcept>

#include "lns/internal/DecompressorImplLns.h"
#include "lns/internal/DecompressorImplZip.h"

namespace LNS {

std::string describeArchiveFailure(const std::string& file, const std::exception& error) {
    std::string text = file + ": " + error.what();
    if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) {
        if (!archive->entry().empty())
            text += " in entry " + archive->entry();
        if (!archive->reason().empty())
            text += ": " + archive->reason();
    }
    return text;
}

std::ptrdiff_t IDecompressorImpl::findEntry(const std::string& name) const {
    auto found = nameToIndex_.find(name);
    return found == nameToIndex_.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

void IDecompressorImpl::rebuildNameMap() {
    nameToIndex_.clear();
    nameToIndex_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        nameToIndex_[entries_[i].name] = i;
}

void LZDecompressor::setDecompressorImpl(const std::uint8_t* firstBytes) {
    if (std::memcmp(firstBytes, "LZC", 3) == 0)
        impl_ = std::make_shared<DecompressorImplLns>();
    else if (firstBytes[0] == 'P' && firstBytes[1] == 'K')
        impl_ = std::make_shared<DecompressorImplZip>();
}

IDecompressorImpl& LZDecompressor::requireImpl() const {
    if (!impl_)
        throw std::runtime_error("LZDecompressor: decompressor is uninitialized");
    return *impl_;
}

void LZDecompressor::initWithFile(const std::string& path, FileOpener opener, ReadArchiveStrategy strategy) {
    auto file = std::make_unique<File>(path, "rb", opener);
    if (!file->isOpened())
        throw std::runtime_error("Cannot open compressed file: " + path);
    std::uint8_t first[3] = {};
    std::size_t got = file->readBytes(first, 3);
    auto previous = impl_;
    if (got == 3)
        setDecompressorImpl(first);
    if (got < 3 || impl_ == previous)
        throw std::runtime_error("Cannot parse header " + std::string(reinterpret_cast<char*>(first), got) +
                                 " for compressed file: " + path);
    file->seek(0, SEEK_SET);
    impl_->initWithFile(std::move(file), strategy);
}

void LZDecompressor::initWithMemory(std::vector<std::uint8_t>&& bytes) {
    if (bytes.size() < 3)
        throw std::runtime_error("Invalid compressed data");
    auto previous = impl_;
    setDecompressorImpl(bytes.data());
    if (impl_ == previous)
        throw std::runtime_error("Cannot parse header " + std::string(reinterpret_cast<char*>(bytes.data()), 3) +
                                 " for data");
    impl_->initWithMemory(std::move(bytes));
}

void LZDecompressor::decompressAll() { requireImpl().unpackAll(); }

FILE* LZDecompressor::getFILE(const std::string& name) { return requireImpl().getFILE(name); }

const std::vector<Entry>& LZDecompressor::getEntries() const { return requireImpl().getEntries(); }

void LZDecompressor::saveToMemory(std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries) {
    requireImpl().saveToMemory(bytes, entries);
}

void LZDecompressor::streamEntries(const EntryChunkSink& chunk, const EntryEndSink& end) {
    requireImpl().streamEntries(chunk, end);
}

void LZDecompressor::saveToFolder(const std::string& folder) { requireImpl().unpackAllToFolder(folder); }

}  // namespace LNS
