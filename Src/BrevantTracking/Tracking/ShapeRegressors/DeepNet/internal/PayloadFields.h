#pragma once
// Fields of the deep-net regressors' saved payloads: texts as the IO layer writes strings,
// and plain values in their bytes.

#include <string>

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Formatter.h"

namespace BV::DeepNetPayload {

inline void writeText(IO::BinaryStream& stream, std::string const& text) { IO::serialize(stream, String(text)); }

inline bool readText(IO::BinaryStream& stream, std::string& text) {
    String read;
    if (!IO::deserialize(stream, read))
        return false;
    text = std::string(read.view());
    return true;
}

template <class T>
bool readRaw(IO::BinaryStream& stream, T& value) {
    return stream.readBuffer(&value, sizeof(T), 1) == 1;
}

}  // namespace BV::DeepNetPayload
