#pragma once
// Text onto a package stream. A writer without a stream writes nowhere.

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

class StreamWriter {
public:
    StreamWriter();
    explicit StreamWriter(BinaryStream const& stream);
    explicit StreamWriter(String const& path);

    // A non-empty path opens a file for writing (parent folders made); empty: nowhere.
    void open(String const& path);
    void flush();
    void close();

    void write(char c);
    void write(char const* text);
    void write(String const& text);
    void write(long long value);
    void write(unsigned long long value);
    // As a default std::ostream prints it (6 significant digits), in the C locale.
    void write(double value);
    // A line feed, then flush.
    void writeLine();

private:
    void bytes(char const* data, std::size_t size);
    Polymorphic<BinaryStream> stream_;
};

}  // namespace BV::IO
