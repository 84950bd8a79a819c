#include "Src/BrevantTracking/IO/StreamWriter.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "Src/BrevantTracking/IO/FileStream.h"

namespace BV::IO {

StreamWriter::StreamWriter() : stream_(BinaryStream()) {}

StreamWriter::StreamWriter(BinaryStream const& stream) : stream_(stream) {}

StreamWriter::StreamWriter(String const& path) : StreamWriter() { open(path); }

void StreamWriter::open(String const& path) {
    if (path.empty())
        stream_ = Polymorphic<BinaryStream>(BinaryStream());
    else
        stream_ = Polymorphic<BinaryStream>(FileStream(path, FileStream::MODE_WRITE, false));
}

void StreamWriter::flush() { stream_->flush(); }
void StreamWriter::close() { stream_->close(); }

void StreamWriter::bytes(char const* data, std::size_t size) {
    if (size)
        stream_->writeBuffer(data, 1, size);
}

void StreamWriter::write(char c) { bytes(&c, 1); }
void StreamWriter::write(char const* text) { bytes(text, std::strlen(text)); }
void StreamWriter::write(String const& text) {
    std::string_view t = text.text();
    bytes(t.data(), t.size());
}
void StreamWriter::write(long long value) {
    std::string text = std::to_string(value);
    bytes(text.data(), text.size());
}
void StreamWriter::write(unsigned long long value) {
    std::string text = std::to_string(value);
    bytes(text.data(), text.size());
}
void StreamWriter::write(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    std::string s = text.str();
    bytes(s.data(), s.size());
}
void StreamWriter::writeLine() {
    write('\n');
    flush();
}

}  // namespace BV::IO
