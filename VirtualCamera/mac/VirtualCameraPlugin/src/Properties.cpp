#include "VirtualCamera/mac/VirtualCameraPlugin/src/Properties.h"

namespace VCam {

namespace {

constexpr UInt32 REFERENCE_SIZE = sizeof(CFTypeRef);

CMVideoFormatDescriptionRef makeDescription(const Types::VideoFormat& format) {
    CMVideoFormatDescriptionRef description = nullptr;
    if (CMVideoFormatDescriptionCreate(kCFAllocatorDefault, format.pixelFormat, int32_t(format.width),
                                       int32_t(format.height), nullptr, &description) != 0)
        return nullptr;
    return description;
}

// Fixed-size read of a kind whose data is one reference.
template <typename Make>
bool readReference(UInt32 dataSize, UInt32* outUsed, void* outData, bool anySizeWithoutData, Make make) {
    bool answered;
    bool fits = PropertyDetail::fixedSizeFits(REFERENCE_SIZE, dataSize, outUsed, outData, answered);
    if (answered)
        return anySizeWithoutData || fits;
    if (!fits)
        return false;
    CFTypeRef value = nullptr;
    if (!make(value))
        return false;
    std::memcpy(outData, &value, REFERENCE_SIZE);
    return true;
}

bool referenceSize(UInt32* outSize) {
    if (outSize)
        *outSize = REFERENCE_SIZE;
    return true;
}

}  // namespace

bool StringProperty::getDataSize(UInt32, const void*, UInt32* outSize) const { return referenceSize(outSize); }
bool StringProperty::getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return readReference(dataSize, outUsed, outData, true, [&](CFTypeRef& out) {
        out = CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8);
        return out != nullptr;
    });
}

bool WStringProperty::getDataSize(UInt32, const void*, UInt32* outSize) const { return referenceSize(outSize); }
bool WStringProperty::getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return readReference(dataSize, outUsed, outData, true, [&](CFTypeRef& out) {
        std::vector<UInt8> bytes;
        for (wchar_t c : value) {
            uint32_t cp = uint32_t(c);
            for (int i = 0; i < 4; ++i)
                bytes.push_back(UInt8(cp >> (8 * i)));
        }
        out = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()),
                                      kCFStringEncodingUTF32LE, false);
        return out != nullptr;
    });
}

bool VideoFormatProperty::getDataSize(UInt32, const void*, UInt32* outSize) const { return referenceSize(outSize); }
bool VideoFormatProperty::getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return readReference(dataSize, outUsed, outData, false, [&](CFTypeRef& out) {
        out = makeDescription(value);
        return out != nullptr;
    });
}

bool VideoFormatProperty::setData(UInt32, const void*, UInt32 dataSize, const void* data) {
    if (dataSize != REFERENCE_SIZE || !data)
        return false;
    CMFormatDescriptionRef description;
    std::memcpy(&description, data, REFERENCE_SIZE);
    if (!description)
        return false;
    CMVideoDimensions dimensions = CMVideoFormatDescriptionGetDimensions(description);
    value.pixelFormat = CMFormatDescriptionGetMediaSubType(description);
    value.width = uint64_t(uint32_t(dimensions.width));
    value.height = uint64_t(uint32_t(dimensions.height));
    return true;
}

bool VideoVectorProperty::getDataSize(UInt32, const void*, UInt32* outSize) const { return referenceSize(outSize); }
bool VideoVectorProperty::getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return readReference(dataSize, outUsed, outData, false, [&](CFTypeRef& out) {
        std::vector<const void*> descriptions;
        for (auto& format : value)
            if (auto d = makeDescription(format))
                descriptions.push_back(d);
        out = descriptions.empty() ? nullptr
                                   : CFArrayCreate(kCFAllocatorDefault, descriptions.data(),
                                                   CFIndex(descriptions.size()), &kCFTypeArrayCallBacks);
        for (auto d : descriptions)
            CFRelease(d);
        return true;
    });
}

bool ClockProperty::getDataSize(UInt32, const void*, UInt32* outSize) const { return referenceSize(outSize); }
bool ClockProperty::getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return readReference(dataSize, outUsed, outData, false, [&](CFTypeRef& out) {
        out = value ? CFRetain(value) : nullptr;
        return true;
    });
}

}  // namespace VCam
