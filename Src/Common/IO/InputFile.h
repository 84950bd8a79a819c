#pragma once
// The small read interface that decoders and loaders take, over a C stream
// (StandardInputFile) or over bytes in memory (SpanInputFile).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BV::IO {

class File;

class IInputFile {
public:
    explicit IInputFile(std::string name = {}) : name_(std::move(name)) {}
    virtual ~IInputFile() = default;
    virtual std::size_t getSize() = 0;
    virtual void seekFromStart(std::size_t offset) = 0;
    virtual void seekForward(std::size_t offset) = 0;
    virtual void rewind() = 0;
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Replaces the vector's contents by the whole file.
    virtual void readAll(std::vector<std::uint8_t>& bytes) = 0;

    const std::string& getName() const { return name_; }

private:
    std::string name_;
};

// Owns its stream (which may be null: then every call does nothing or gives 0).
class StandardInputFile : public IInputFile {
public:
    StandardInputFile(FILE* handle, std::string name);
    explicit StandardInputFile(File&& file);
    StandardInputFile(StandardInputFile&& other) noexcept;
    StandardInputFile(const StandardInputFile&) = delete;
    StandardInputFile& operator=(const StandardInputFile&) = delete;
    ~StandardInputFile() override;

    std::size_t getSize() override;
    void seekFromStart(std::size_t offset) override;
    void seekForward(std::size_t offset) override;
    void rewind() override;
    std::size_t read(void* buffer, std::size_t count) override;
    void readAll(std::vector<std::uint8_t>& bytes) override;

private:
    FILE* handle_;
};

// Reads bytes it does not own; they must outlive it.
class SpanInputFile : public IInputFile {
public:
    SpanInputFile(const void* data, std::size_t size, std::string name = {});

    std::size_t getSize() override { return size_; }
    void seekFromStart(std::size_t offset) override;
    void seekForward(std::size_t offset) override;
    void rewind() override { position_ = 0; }
    std::size_t read(void* buffer, std::size_t count) override;
    void readAll(std::vector<std::uint8_t>& bytes) override;

private:
    std::size_t position_ = 0;
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace BV::IO
