#pragma once
// An input stream over bytes it owns. Seeks stay inside the content: one to
// a position before the start or past the end fails and leaves the read
// position where it was.

#include <istream>
#include <streambuf>
#include <vector>

namespace OE {

class MemoryStreamBuffer : public std::streambuf {
public:
    explicit MemoryStreamBuffer(std::vector<char> bytes);
    ~MemoryStreamBuffer() override = default;

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;

private:
    std::vector<char> bytes_;
};

class MemoryStream : public std::istream {
public:
    explicit MemoryStream(std::vector<char> bytes);

private:
    MemoryStreamBuffer buffer_;
};

}  // namespace OE
