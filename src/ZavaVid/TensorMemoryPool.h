#pragma once
// The pool of byte arrays behind Tensor::Allocate, keyed by exact size.

#include "src/ZavaVid/ObjectPool.h"
#include "src/ZavaVid/Tensor.h"

namespace ZavaVid {

class Tensor::MemoryPool : public ObjectPool<unsigned long, unsigned char> {
public:
    explicit MemoryPool(std::uint64_t maxBytes) : ObjectPool(maxBytes) {}

protected:
    std::pair<unsigned char*, Deleter> CreateObject(const unsigned long& key) override {
        return {new unsigned char[key](), [](unsigned char* p) { delete[] p; }};
    }
    std::uint64_t GetObjectSize(const unsigned long& key) const override { return key; }
};

}  // namespace ZavaVid
