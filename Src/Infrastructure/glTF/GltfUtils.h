#pragma once
// Index checks and the copy of glTF accessor data out of its buffers, dense or sparse,
// as packed elements. Every byte read is checked against its buffer and every sparse
// index against the base: a model that reaches outside throws "Accessor data out of
// bounds" instead of being read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tiny_gltf.h>

namespace BV::Infrastructure::glTF::Utils {

bool isIndexValid(int index, std::size_t size);

std::vector<uint8_t> getBufferData(const tinygltf::Model& model, const tinygltf::Accessor& accessor);

// The sparse elements of `accessor` laid over zeros (zeroBase) or over the data of
// `baseAccessor`, which gives the element count.
std::vector<uint8_t> getSparseBufferData(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                                         const tinygltf::Accessor& baseAccessor, bool zeroBase);

}  // namespace BV::Infrastructure::glTF::Utils
