#pragma once
// A byte vector whose storage starts on a 16-byte boundary, so values of a loaded flat
// scene file that are aligned in the file are aligned in memory too.

#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace BV::Diorel::Serialization {

static_assert(EIGEN_MAX_ALIGN_BYTES >= 16, "the flat reader needs 16-byte aligned storage");

using AlignedBytes = std::vector<uint8_t, Eigen::aligned_allocator<uint8_t>>;

}  // namespace BV::Diorel::Serialization
