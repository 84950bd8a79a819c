// The kinds of device and stream property the plug-in publishes. Each keeps
// a plain value and converts it, when read, into the form the host expects.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommunicationServiceClient/Types.h"
#include "platform/coremediaio/CoreMediaIO.h"

namespace VCam {

class AbstractProperty : public std::enable_shared_from_this<AbstractProperty> {
public:
    explicit AbstractProperty(bool isSettable = true) : settable_(isSettable) {}
    virtual ~AbstractProperty() = default;
    virtual bool getDataSize(UInt32 qualifierSize, const void* qualifierData, UInt32* outSize) const = 0;
    // dataSize is the capacity of the host's buffer; outUsed and outData may
    // be null. Nothing is ever written beyond dataSize bytes.
    virtual bool getData(UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize, UInt32* outUsed,
                         void* outData) const = 0;
    virtual bool setData(UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize, const void* data) = 0;

    bool isSettable() const { return settable_; }
    void setIsSettable(bool isSettable) { settable_ = isSettable; }

private:
    bool settable_;
};

template <typename T>
class ValueProperty : public AbstractProperty {
public:
    using value_type = T;
    explicit ValueProperty(const T& v, bool isSettable = true) : AbstractProperty(isSettable), value(v) {}
    T value;
};

namespace PropertyDetail {

// Steps shared by every fixed-size kind: report the size, then decide
// whether the host's buffer takes the data. A host that asks for the used
// size must give exactly that capacity; one that does not is written to
// whenever its buffer holds the data (never past its capacity).
inline bool fixedSizeFits(UInt32 size, UInt32 dataSize, UInt32* outUsed, const void* outData, bool& answered) {
    if (outUsed)
        *outUsed = size;
    answered = !outData;
    if (!outUsed)
        return !outData || dataSize >= size;
    return dataSize == size;
}

}  // namespace PropertyDetail

template <typename T>
class PODProperty : public ValueProperty<T> {
public:
    using ValueProperty<T>::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override {
        if (outSize)
            *outSize = sizeof(T);
        return true;
    }
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override {
        bool answered;
        bool fits = PropertyDetail::fixedSizeFits(sizeof(T), dataSize, outUsed, outData, answered);
        if (answered || !fits)
            return fits;
        std::memcpy(outData, &this->value, sizeof(T));
        return true;
    }
    bool setData(UInt32, const void*, UInt32 dataSize, const void* data) override {
        if (dataSize != sizeof(T) || !data)
            return false;
        std::memcpy(&this->value, data, sizeof(T));
        return true;
    }
};

template <typename T>
class VectorProperty : public ValueProperty<std::vector<T>> {
public:
    using ValueProperty<std::vector<T>>::ValueProperty;
    std::function<bool(UInt32 qualifierSize, const void* qualifierData, const T& element)> elementFilter;

    bool getDataSize(UInt32, const void*, UInt32* outSize) const override {
        if (outSize)
            *outSize = UInt32(this->value.size() * sizeof(T));
        return true;
    }
    // Writes the included elements that fit the host's array; a capacity too
    // small for all of them gets the first ones and their size.
    bool getData(UInt32 qualifierSize, const void* qualifierData, UInt32 dataSize, UInt32* outUsed,
                 void* outData) const override {
        size_t capacity = dataSize / sizeof(T);
        size_t written = 0;
        for (const T& element : this->value) {
            if (elementFilter && !elementFilter(qualifierSize, qualifierData, element))
                continue;
            if (outData) {
                if (written == capacity)
                    break;
                std::memcpy(static_cast<uint8_t*>(outData) + written * sizeof(T), &element, sizeof(T));
            }
            ++written;
        }
        if (outUsed)
            *outUsed = UInt32(written * sizeof(T));
        return true;
    }
    bool setData(UInt32, const void*, UInt32, const void*) override { throw std::runtime_error("not implemented"); }
};

class StringProperty : public ValueProperty<std::string> {
public:
    using ValueProperty::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override;
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override;
    bool setData(UInt32, const void*, UInt32, const void*) override { throw std::runtime_error("Not implemented"); }
};

class WStringProperty : public ValueProperty<std::wstring> {
public:
    using ValueProperty::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override;
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override;
    bool setData(UInt32, const void*, UInt32, const void*) override { throw std::runtime_error("Not implemented"); }
};

class VideoFormatProperty : public ValueProperty<Types::VideoFormat> {
public:
    using ValueProperty::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override;
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override;
    bool setData(UInt32, const void*, UInt32 dataSize, const void* data) override;
};

class VideoVectorProperty : public ValueProperty<std::vector<Types::VideoFormat>> {
public:
    using ValueProperty::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override;
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override;
    bool setData(UInt32, const void*, UInt32, const void*) override { throw std::runtime_error("Not implemented"); }
};

// Holds a clock without a reference of its own; its owner keeps it alive
// (and replaces it with null before releasing it).
class ClockProperty : public ValueProperty<const void*> {
public:
    using ValueProperty::ValueProperty;
    bool getDataSize(UInt32, const void*, UInt32* outSize) const override;
    bool getData(UInt32, const void*, UInt32 dataSize, UInt32* outUsed, void* outData) const override;
    bool setData(UInt32, const void*, UInt32, const void*) override { throw std::runtime_error("Not implemented"); }
};

}  // namespace VCam
