/*
 * Keeps a set of masks keyed by zone and converts it to bytes and back. Sets built through the
 * constructors pass setZones, which enforces one size and 8-bit depth; the reader of the current
 * format fills the private map and size directly and skips both steps. The writer stores
 * identifiers and masks as two parallel lists in map order, and the reader joins them again by
 * position. The older layout is a table of image offsets with four zone identifiers each, followed
 * by PNG or JPEG files that carry one zone per channel. The string reader picks the layout from
 * the version field, which sits at byte 4 in both.
 */
#include "ombrels/Common/FaceZones.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "ombrels/Common/DataBlobs.h"
#include "ombrels/Common/ByteRecords.h"
#include "ombrels/Common/internal/PictureDecoding.h"

namespace BV::Ombrels::Common {

using Records::ByteReader;
using Records::RecordTruncated;

namespace {
constexpr int32_t FORMAT_VERSION = 2;
constexpr int32_t FORMAT_VERSION_OLD = 1;
constexpr int32_t ZONE_MAP_VERSION = 0;
// Three 32-bit fields come before the old table: one that is skipped, the version and the image
// count.
constexpr std::size_t OLD_HEADER_SIZE = 12;
// An old table entry is an offset and four zone identifiers, 5 fields of 4 bytes.
constexpr std::size_t OLD_ENTRY_SIZE = 20;

bool sameSize(const cv::Mat& zone, cv::Size size) { return zone.cols == size.width && zone.rows == size.height; }

// Identifiers outside the enumeration are kept: the zones are a map, and the
// writer passes them on unchanged.
FaceZoneId zoneIdFrom(uint32_t value) { return static_cast<FaceZoneId>(value); }
}  // namespace

std::string to_string(FaceZoneId id) {
    switch (id) {
        case FaceZoneId::Hair: return "Hair";
        case FaceZoneId::Face: return "Face";
        case FaceZoneId::Neck: return "Neck";
        case FaceZoneId::Body: return "Body";
        case FaceZoneId::Depth: return "Depth";
        case FaceZoneId::Eyelids: return "Eyelids";
        case FaceZoneId::Pupil: return "Pupil";
        case FaceZoneId::Iris: return "Iris";
        case FaceZoneId::Eye: return "Eye";
        case FaceZoneId::None: return "None";
        case FaceZoneId::Accessories: return "Accessories";
    }
    // Reachable with stored data, because the readers keep identifiers outside the enumeration.
    // The cast to unsigned prints a negative value as a large number: -1 appears as 4294967295.
    throw Exception("unknown FaceZoneId " + std::to_string(static_cast<uint32_t>(id)));
}

// The size has to be in place before setZones runs, since every zone is compared with it.
FaceZones::FaceZones(const ZoneMap& zones, cv::Size size) : size_(size) { setZones(zones); }

FaceZones::FaceZones(const ZoneMap& zones) {
    if (zones.empty())
        fail("Empty face zones");
    const cv::Mat& first = zones.begin()->second;
    size_ = cv::Size(first.cols, first.rows);
    setZones(zones);
}

// Replaces the whole set. The old zones are dropped first, so when a zone of another size throws,
// the set is left with just the zones accepted before it.
void FaceZones::setZones(const ZoneMap& zones) {
    zones_.clear();
    for (const auto& [id, zone] : zones) {
        if (!sameSize(zone, size_))
            fail("FaceZones: inconsistent zones sizes");
        zones_[id] = OpenCVUtils::matAs(zone, CV_8U);
    }
}

// Works on a copy and leaves this set as it was; an empty mask means there is nothing to add. The
// first zone put into an empty set decides the size, whatever size was held before. Building the
// copy runs setZones again, so a set read with mismatched sizes throws here.
FaceZones FaceZones::withOptionalZone(FaceZoneId id, cv::Mat zone, bool resizeZone) const {
    if (zone.empty())
        return *this;
    const cv::Size target = zones_.empty() ? cv::Size(zone.cols, zone.rows) : size_;
    FaceZones result(zones_, target);
    if (resizeZone && !sameSize(zone, target)) {
        cv::Mat resized;
        cv::resize(zone, resized, target, 0, 0, cv::INTER_LINEAR);
        zone = resized;
    } else if (!zones_.empty() && !sameSize(zone, target)) {
        fail("Can't add zone with different size");
    }
    // Conversion comes after scaling, so a float mask is interpolated in its own depth. A zone
    // already stored under this identifier is replaced.
    result.zones_[id] = OpenCVUtils::matAs(zone, CV_8U);
    return result;
}

cv::Mat FaceZones::getZone(FaceZoneId id) const {
    const auto found = zones_.find(id);
    if (found == zones_.end())
        fail("Cannot find zone with zoneId = " + to_string(id));
    return found->second;
}

std::set<FaceZoneId> FaceZones::availableZones() const {
    std::set<FaceZoneId> ids;
    for (const auto& entry : zones_)
        ids.insert(entry.first);
    return ids;
}

// Each zone is scaled from its own size, so a set read with mixed sizes comes out uniform. An
// empty set yields an empty set that still reports the new size.
FaceZones FaceZones::resize(cv::Size size) const {
    ZoneMap resized;
    for (const auto& [id, zone] : zones_) {
        cv::Mat out;
        cv::resize(zone, out, size, 0, 0, cv::INTER_LINEAR);
        resized[id] = out;
    }
    return FaceZones(resized, size);
}

// Layout: a zero word, the format version, the map version, the zone count, the identifiers, the
// PNG list, padding, then width and height. With 3 zones the list starts at byte 16 + 3 * 4 = 28.
// Identifiers and masks must be gathered in the same loop, because their position is the one link
// between them.
std::string FaceZonesConverter::faceZonesToData(const FaceZones& zones) {
    std::string out;
    Records::appendInt32(out, 0);
    Records::appendInt32(out, FORMAT_VERSION);
    Records::appendInt32(out, ZONE_MAP_VERSION);
    Records::appendUInt32(out, static_cast<uint32_t>(zones.zones_.size()));
    std::vector<cv::Mat> masks;
    for (const auto& [id, zone] : zones.zones_) {
        Records::appendInt32(out, static_cast<int32_t>(id));
        masks.push_back(zone);
    }
    out += vectorCVMatPngToData(masks);
    Records::padToFour(out);
    Records::appendInt32(out, zones.size_.width);
    Records::appendInt32(out, zones.size_.height);
    return out;
}

namespace {
// The current format at the reader's offset. The set is taken as it was stored,
// without setZones' size check and 8-bit conversion: a float zone comes back as
// float. Its users check sizes and types themselves (OpenCV's operations, the
// segmentation's type checks, setZones in every operation that makes a new set).
void readCurrent(ByteReader& reader, FaceZones::ZoneMap& zones, cv::Size& size) {
    // The leading word is read just to step over it; its value is not checked.
    reader.readUInt32();
    const uint32_t version = reader.readUInt32();
    if (static_cast<int32_t>(version) != FORMAT_VERSION)
        fail("Unrecognized version: " + std::to_string(version));
    const std::size_t recordStart = reader.offset();
    const uint32_t mapVersion = reader.readUInt32();
    if (static_cast<int32_t>(mapVersion) != ZONE_MAP_VERSION)
        fail("Unrecognized version: " + std::to_string(mapVersion));
    const uint32_t count = reader.readUInt32();
    // Checked before the reserve, so a damaged count cannot ask for a huge allocation. The product
    // is taken in 64 bits because 0x40000000 * 4 would wrap to 0 in 32 bits and pass.
    if (static_cast<uint64_t>(count) * 4 > reader.size() - reader.offset())
        throw RecordTruncated{};
    std::vector<FaceZoneId> ids;
    ids.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(zoneIdFrom(reader.readUInt32()));
    // The list reader advances an offset of its own; the record reader is then moved by the
    // difference, so both continue from the same byte.
    std::size_t listOffset = reader.offset();
    std::vector<cv::Mat> masks;
    try {
        masks = vectorCVMatPngFromData(Bytes(reader.buffer(), reader.size()), listOffset);
    } catch (...) {
        reader.take(listOffset - reader.offset());  // a failed list stops the record where it stopped
        throw;
    }
    reader.take(listOffset - reader.offset());
    // Masks are matched to identifiers by index, so a shorter list would be read past its end
    // below.
    if (masks.size() != ids.size())
        fail("Wrong values size: " + std::to_string(masks.size()));
    reader.alignFrom(recordStart);
    size.width = reader.readInt32();
    size.height = reader.readInt32();
    // If an identifier is stored twice, the later mask wins and the set holds fewer zones than the
    // count said.
    for (std::size_t i = 0; i < ids.size(); ++i)
        zones[ids[i]] = masks[i];
}
}  // namespace

// After a failure, too, the caller's offset is where the read had got to.
FaceZones FaceZonesConverter::faceZonesFromData(Bytes buffer, std::size_t& offset) {
    const std::size_t start = offset;
    ByteReader reader(buffer.data(), buffer.size(), offset);
    FaceZones result;
    try {
        readCurrent(reader, result.zones_, result.size_);
    } catch (const RecordTruncated&) {
        offset = reader.offset();
        fail("Record runs past the end of the buffer at offset " + std::to_string(start));
    } catch (...) {
        offset = reader.offset();
        throw;
    }
    offset = reader.offset();
    return result;
}

FaceZones FaceZonesConverter::faceZonesFromData(const std::string& data) {
    // Eight bytes are the least that hold the version field, which occupies bytes 4 to 7.
    if (data.size() < 8)
        fail("length too small: " + std::to_string(data.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    ByteReader header(bytes, data.size(), 4);
    if (header.readInt32() == FORMAT_VERSION_OLD)
        return faceZonesFromDataOld(bytes, data.size());
    ByteReader reader(bytes, data.size(), 0);
    FaceZones result;
    try {
        readCurrent(reader, result.zones_, result.size_);
    } catch (const RecordTruncated&) {
        fail("offset and data size mismatch");
    }
    // Trailing bytes are refused here, while the buffer reader above accepts them as the start of
    // the next record.
    if (reader.offset() != data.size())
        fail("offset and data size mismatch");
    return result;
}

FaceZones FaceZonesConverter::faceZonesFromDataOld(const unsigned char* data, std::size_t length) {
    if (length < 8)
        fail("length too small: " + std::to_string(length));
    ByteReader reader(data, length, 4);
    const int32_t formatVersion = reader.readInt32();
    if (formatVersion != FORMAT_VERSION_OLD)
        fail("Wrong header formatVersion: " + std::to_string(formatVersion));
    try {
        const uint32_t imageCount = reader.readUInt32();
        if (imageCount == 0)
            return FaceZones();
        // The count has been read by now, so at least 12 bytes exist and the subtraction cannot
        // wrap. A blob of 112 bytes has room for at most (112 - 12) / 20 = 5 entries.
        if (static_cast<uint64_t>(imageCount) * OLD_ENTRY_SIZE > length - OLD_HEADER_SIZE)
            fail("Wrong image count in serialized data for FaceZones: " + std::to_string(imageCount));
        std::vector<FaceZonesImageEntry> entries(imageCount);
        for (FaceZonesImageEntry& entry : entries) {
            entry.offset = reader.readInt32();
            for (FaceZoneId& id : entry.zoneIds)
                id = zoneIdFrom(reader.readUInt32());
        }
        // Each image runs from its offset to the next one's, inside the blob.
        FaceZones::ZoneMap zones;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto begin = static_cast<int64_t>(entries[i].offset);
            // With two entries at offsets 52 and 400 in a 1000-byte blob, the images are bytes 52
            // to 399 and 400 to 999. Offsets must not decrease, or an image would get a negative
            // length.
            const auto end =
                i + 1 < entries.size() ? static_cast<int64_t>(entries[i + 1].offset) : static_cast<int64_t>(length);
            if (begin < 0 || end < begin || end > static_cast<int64_t>(length))
                fail("Wrong image offset in serialized data for FaceZones: " + std::to_string(begin));
            std::vector<cv::Mat> channels;
            const cv::Mat image = internal::decodePngOrJpeg(data + begin, static_cast<std::size_t>(end - begin));
            if (!image.empty())
                cv::split(OpenCVUtils::matAs(image, CV_8U), channels);
            if (channels.empty())
                fail("invalid serialized data for FaceZones");
            for (std::size_t slot = 0; slot < 4; ++slot) {
                // An unused slot needs no channel, so a grey picture with one named zone in slot 0
                // is accepted. A named slot beyond the picture's channels is refused.
                if (entries[i].zoneIds[slot] == FaceZoneId::None)
                    continue;
                if (slot >= channels.size())
                    fail("there are not enough zones in serialized data for FaceZones");
                zones[entries[i].zoneIds[slot]] = channels[slot];
            }
        }
        // Entries that name no zone at all make no set: the sizeless constructor refuses it.
        return FaceZones(zones);
    } catch (const RecordTruncated&) {
        fail("invalid serialized data for FaceZones");
    }
}

// Packs zones four to an image in ascending identifier order: 6 zones give one full image and one
// with two zones and two blank channels marked None. The entries' offsets stay 0.
std::vector<std::pair<FaceZonesImageEntry, cv::Mat>> FaceZonesConverter::splitFaceZones(const FaceZones& zones) {
    const std::set<FaceZoneId> ids = zones.availableZones();
    const std::vector<FaceZoneId> ordered(ids.begin(), ids.end());
    std::vector<std::pair<FaceZonesImageEntry, cv::Mat>> images;
    for (std::size_t first = 0; first < ordered.size(); first += 4) {
        FaceZonesImageEntry entry;
        std::vector<cv::Mat> slots;
        for (std::size_t slot = 0; slot < 4; ++slot) {
            if (first + slot < ordered.size()) {
                entry.zoneIds[slot] = ordered[first + slot];
                slots.push_back(zones.getZone(ordered[first + slot]));
            } else {
                // Slot 0 is filled whenever the outer loop runs, so there is a previous mask to
                // copy size and type from; cv::merge needs them equal to build a four-channel
                // image.
                slots.push_back(cv::Mat::zeros(slots.back().size(), slots.back().type()));
            }
        }
        cv::Mat image;
        cv::merge(slots, image);
        images.emplace_back(entry, OpenCVUtils::matAs(image, CV_8U));
    }
    return images;
}

}  // namespace BV::Ombrels::Common
