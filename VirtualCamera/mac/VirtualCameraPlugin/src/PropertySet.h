// The plug-in's property store: properties by object id and selector. Not
// safe for concurrent use; the plug-in serialises access.
#pragma once
#include <map>
#include <memory>

#include "VirtualCamera/mac/VirtualCameraPlugin/src/Properties.h"

namespace VCam {

class PropertySet {
public:
    using ObjectId = UInt32;
    using Selector = UInt32;

    template <typename Kind>
    void setProperty(ObjectId object, Selector selector, const typename Kind::value_type& value, bool settable) {
        properties_[object][selector] = std::make_unique<Kind>(value, settable);
    }

    AbstractProperty* getAbstractProperty(ObjectId object, Selector selector) const;
    bool hasProperty(ObjectId object, Selector selector) const { return getAbstractProperty(object, selector); }
    bool hasProperty(ObjectId object, const CMIOObjectPropertyAddress* address) const;
    bool isSettable(ObjectId object, Selector selector) const;
    bool isSettable(ObjectId object, const CMIOObjectPropertyAddress* address) const;
    void eraseProperty(ObjectId object, Selector selector);
    void eraseProperty(ObjectId object, const CMIOObjectPropertyAddress* address);

    bool getPropertyDataSize(ObjectId object, Selector selector, UInt32 qualifierSize, const void* qualifierData,
                             UInt32* outSize) const;
    bool getPropertyDataSize(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                             const void* qualifierData, UInt32* outSize) const;
    bool getPropertyData(ObjectId object, Selector selector, UInt32 qualifierSize, const void* qualifierData,
                         UInt32 dataSize, UInt32* outUsed, void* outData) const;
    bool getPropertyData(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifierData, UInt32 dataSize, UInt32* outUsed, void* outData) const;
    // Does not consult the settable flag; kinds without write support throw.
    bool setPropertyData(ObjectId object, Selector selector, UInt32 qualifierSize, const void* qualifierData,
                         UInt32 dataSize, const void* data);
    bool setPropertyData(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                         const void* qualifierData, UInt32 dataSize, const void* data);

private:
    std::map<ObjectId, std::map<Selector, std::unique_ptr<AbstractProperty>>> properties_;
};

}  // namespace VCam
