#include "VirtualCamera/mac/VirtualCameraPlugin/src/PropertySet.h"

namespace VCam {

namespace {
// Only the selector of an address is used: scope and element are ignored.
UInt32 selectorOf(const CMIOObjectPropertyAddress* address) { return address ? address->mSelector : 0; }
}  // namespace

AbstractProperty* PropertySet::getAbstractProperty(ObjectId object, Selector selector) const {
    auto objectIt = properties_.find(object);
    if (objectIt == properties_.end())
        return nullptr;
    auto it = objectIt->second.find(selector);
    return it == objectIt->second.end() ? nullptr : it->second.get();
}

bool PropertySet::hasProperty(ObjectId object, const CMIOObjectPropertyAddress* address) const {
    return address && hasProperty(object, selectorOf(address));
}

bool PropertySet::isSettable(ObjectId object, Selector selector) const {
    auto* p = getAbstractProperty(object, selector);
    return p && p->isSettable();
}

bool PropertySet::isSettable(ObjectId object, const CMIOObjectPropertyAddress* address) const {
    return address && isSettable(object, selectorOf(address));
}

void PropertySet::eraseProperty(ObjectId object, Selector selector) {
    auto objectIt = properties_.find(object);
    if (objectIt != properties_.end())
        objectIt->second.erase(selector);
}

void PropertySet::eraseProperty(ObjectId object, const CMIOObjectPropertyAddress* address) {
    if (address)
        eraseProperty(object, selectorOf(address));
}

bool PropertySet::getPropertyDataSize(ObjectId object, Selector selector, UInt32 qualifierSize,
                                      const void* qualifierData, UInt32* outSize) const {
    auto* p = getAbstractProperty(object, selector);
    return p && p->getDataSize(qualifierSize, qualifierData, outSize);
}

bool PropertySet::getPropertyDataSize(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                      const void* qualifierData, UInt32* outSize) const {
    return address && getPropertyDataSize(object, selectorOf(address), qualifierSize, qualifierData, outSize);
}

bool PropertySet::getPropertyData(ObjectId object, Selector selector, UInt32 qualifierSize, const void* qualifierData,
                                  UInt32 dataSize, UInt32* outUsed, void* outData) const {
    auto* p = getAbstractProperty(object, selector);
    return p && p->getData(qualifierSize, qualifierData, dataSize, outUsed, outData);
}

bool PropertySet::getPropertyData(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                  const void* qualifierData, UInt32 dataSize, UInt32* outUsed, void* outData) const {
    return address &&
           getPropertyData(object, selectorOf(address), qualifierSize, qualifierData, dataSize, outUsed, outData);
}

bool PropertySet::setPropertyData(ObjectId object, Selector selector, UInt32 qualifierSize, const void* qualifierData,
                                  UInt32 dataSize, const void* data) {
    auto* p = getAbstractProperty(object, selector);
    return p && p->setData(qualifierSize, qualifierData, dataSize, data);
}

bool PropertySet::setPropertyData(ObjectId object, const CMIOObjectPropertyAddress* address, UInt32 qualifierSize,
                                  const void* qualifierData, UInt32 dataSize, const void* data) {
    return address && setPropertyData(object, selectorOf(address), qualifierSize, qualifierData, dataSize, data);
}

}  // namespace VCam
