#pragma once
// Small builders for graph tests: float tensors from lists, hex records.

#include <cstring>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace BV::CG::Testing {

inline AnyTensor floats(std::vector<int> dims, std::vector<float> const& values) {
    AnyTensor t(std::move(dims), TypeCodes::FLOAT);
    t.allocateStorage();
    if (!values.empty())
        std::memcpy(t.data(), values.data(), values.size() * sizeof(float));
    return t;
}

inline AnyTensor complexes(std::vector<int> dims, std::vector<Point<float>> const& values) {
    AnyTensor t(std::move(dims), TypeCodes::COMPLEX);
    t.allocateStorage();
    if (!values.empty())
        std::memcpy(t.data(), values.data(), values.size() * sizeof(Point<float>));
    return t;
}

inline AnyTensor ints(std::vector<int> dims, std::vector<std::int32_t> const& values) {
    AnyTensor t(std::move(dims), TypeCodes::INT32);
    t.allocateStorage();
    if (!values.empty())
        std::memcpy(t.data(), values.data(), values.size() * sizeof(std::int32_t));
    return t;
}

inline std::vector<float> elements(AnyTensor const& t) {
    auto const* p = t.dataAs<float>();
    return p ? std::vector<float>(p, p + t.elementCount()) : std::vector<float>{};
}

inline std::string hex(IO::MemoryStream const& stream) {
    static char const* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[stream.data()[i] >> 4];
        out += digits[stream.data()[i] & 15];
    }
    return out;
}

inline std::vector<unsigned char> bytes(std::string const& hexText) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hexText.size() + 1;) {
        while (i < hexText.size() && hexText[i] == ' ')
            ++i;
        if (i + 1 >= hexText.size() + 1 || i >= hexText.size())
            break;
        out.push_back(static_cast<unsigned char>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace BV::CG::Testing
