#pragma once
// Small checks shared by the archive tests: an error's text, an entry's text.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "lns/Format.h"
#include "lns/LZDecompressor.h"
#include "lns/tests/support/Files.h"

namespace LNSTest {

// The text of the exception the action throws, or "<no error>".
inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

inline void expectThrowText(const std::function<void()>& action, const std::string& text) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), text);
    }
}

// A parameterised test's name for an algorithm code.
inline std::string algorithmName(int code) {
    switch (code) {
        case LNS::AlgorithmCode::LZ4: return "Lz4";
        case LNS::AlgorithmCode::ZSTD: return "Zstd";
        case LNS::AlgorithmCode::LZ4HC: return "Lz4Hc";
    }
    return "Code" + std::to_string(code);
}

// The entry's whole content through its stream, or "<none>" when there is no such entry.
inline std::string entryText(LNS::LZDecompressor& reader, const std::string& name) {
    FILE* file = reader.getFILE(name);
    if (!file)
        return "<none>";
    std::string text = readStream(file);
    std::fclose(file);
    return text;
}

}  // namespace LNSTest
