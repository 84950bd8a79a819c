#pragma once
// A set of masks over one face photo, one 8-bit mask per named zone, all of one
// size, and their byte formats (the current one written and read, the older one
// read). Matrices handed in as 8 bits and handed out by getZone share pixels
// with the set. A set read from the current format holds its zones as they were
// stored: any depth, and sizes the set's size does not vouch for.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ombrels/Common/DataBlobs.h"

namespace BV::Ombrels::Common {

enum class FaceZoneId : int32_t {
    Hair = 0,
    Face = 1,
    Neck = 2,
    Body = 3,
    Depth = 4,
    Eyelids = 5,
    Pupil = 6,
    Iris = 7,
    Eye = 8,
    None = 9,
    Accessories = 10,
};

// Throws BV::Exception (not logged) for a value above 10.
std::string to_string(FaceZoneId id);

class FaceZones {
public:
    using ZoneMap = std::map<FaceZoneId, cv::Mat>;

    FaceZones() = default;
    FaceZones(const ZoneMap& zones, cv::Size size);
    // The size is that of the lowest zone; an empty map is refused.
    explicit FaceZones(const ZoneMap& zones);

    void setZones(const ZoneMap& zones);
    FaceZones withOptionalZone(FaceZoneId id, cv::Mat zone, bool resize) const;
    cv::Size zonesSize() const { return size_; }
    cv::Mat getZone(FaceZoneId id) const;
    bool hasZone(FaceZoneId id) const { return zones_.count(id) != 0; }
    std::set<FaceZoneId> availableZones() const;
    FaceZones resize(cv::Size size) const;

private:
    friend class FaceZonesConverter;

    ZoneMap zones_;
    cv::Size size_;
};

// One image of up to four zones, one per channel; None marks an unused channel.
struct FaceZonesImageEntry {
    int32_t offset = 0;
    FaceZoneId zoneIds[4] = {FaceZoneId::None, FaceZoneId::None, FaceZoneId::None, FaceZoneId::None};
};

class FaceZonesConverter {
public:
    static std::string faceZonesToData(const FaceZones& zones);
    // Record reader of the current format inside the buffer; `offset` moves as in the
    // blob readers, also after a failure. Zones and size are taken as stored, unchecked
    // and unconverted.
    static FaceZones faceZonesFromData(Bytes buffer, std::size_t& offset);
    // Either format, the string holding exactly one record.
    static FaceZones faceZonesFromData(const std::string& data);
    static FaceZones faceZonesFromDataOld(const unsigned char* data, std::size_t length);
    static std::vector<std::pair<FaceZonesImageEntry, cv::Mat>> splitFaceZones(const FaceZones& zones);
};

}  // namespace BV::Ombrels::Common
