#pragma once
// What a lens asks of scannable-code tracking: the code kinds to look for,
// how frames are mirrored for the scan and the size of the tracked code.

#include <cstdint>

namespace BV::Tracking::Quorcode {

// Bits of Parameters::typeMask.
enum QuorcodeType : std::int32_t {
    QUORCODE_18X18 = 1,
    QUORCODE_10X10 = 2,
    QUORCODE_AVATOON = 4,
};

struct Parameters {
    // Seconds a code still counts as tracked after it was handed to the marker tracker.
    float trackingGracePeriod = 1.0f / 6.0f;
    // The size given to the marker model of every registered code pattern.
    float markerSize = 1.0f;
    // Read only with overrideMirroring; otherwise front-camera frames are scanned mirrored.
    bool mirrored = false;
    bool overrideMirroring = false;
    // QuorcodeType bits the detector may try; 0 tries all.
    std::int32_t typeMask = 0;
};

}  // namespace BV::Tracking::Quorcode
