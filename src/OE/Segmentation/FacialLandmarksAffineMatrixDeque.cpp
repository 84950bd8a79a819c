#include "src/OE/Segmentation/FacialLandmarksAffineMatrixDeque.h"

namespace OE::Segmentation {

void FacialLandmarksAffineMatrixDeque::flush() {
    while (!matrices.empty()) {
        const bool marked = &matrices.front() == launchMarker;
        matrices.pop_front();
        if (marked)
            break;
    }
    // The element it pointed at is gone; a stale pointer could match a new one.
    launchMarker = nullptr;
}

}  // namespace OE::Segmentation
