#pragma once
// A stream that writes its bytes as base64 text onto another stream and reads base64
// text from it back into bytes. Alphabet A-Z a-z 0-9 "_" ":", "=" pads; no line breaks.
// Reading ends short at a character outside the alphabet or at "=" before a group's
// end.

#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

class Base64Stream : public BinaryStream {
    BV_OBJECT_HANDLE(Base64Stream, BinaryStream)

public:
    explicit Base64Stream(BinaryStream const& inner);

    bool canRead() const override;
    bool canWrite() const override;
    // Completes the open group with padding; later data starts a new group.
    void flush() override;
    void close() override;
    std::size_t readBuffer(void* buffer, std::size_t itemSize, std::size_t count) override;
    std::size_t writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) override;

    // Whole buffers: characters written, and bytes written (-1 for text that is not base64).
    static int encode(unsigned char const* source, char* destination, int length);
    static int decode(char const* source, unsigned char* destination, int length);
};

}  // namespace BV::IO
