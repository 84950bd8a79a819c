#pragma once
// Landmark sets kept between frames with their lists' storage: the tracker hands back
// the sets a record held before it writes new ones into it, and takes kept sets for the
// next faces, so such a set costs no allocation once warm.

#include "Src/FaceModel/Landmarks/Landmarks.h"

#include <cstddef>
#include <vector>

namespace BV::LandmarksRecycler {

namespace RecyclerConstants {
// Sets kept at most; more are freed. A frame road keeps a few records of a few faces.
constexpr std::size_t MAX_KEPT = 32;
}  // namespace RecyclerConstants

// Moves the sets in (as many as there is room for; the rest are freed) and empties
// `sets`, which keeps its own capacity.
void keep(std::vector<Landmarks>& sets);
// A kept set emptied by `resetKeepingStorage`, or a new one.
Landmarks take();
// Sets kept now.
std::size_t keptCount();

}  // namespace BV::LandmarksRecycler
