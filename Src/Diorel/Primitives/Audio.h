#pragma once
// What the audio providers load: a sound file of the lens known by its resolved path
// (the audio layer decodes it when it plays), and an audio effect preset, the parameter
// values of the effect chain stored inline in the scene file.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel::Primitives {

// Shared by its provider, so that a player keeps the track it opened when the asset's
// provider is replaced.
class AudioTrack final : public Object,
                         public Common::Resources::IResource,
                         public std::enable_shared_from_this<AudioTrack> {
public:
    explicit AudioTrack(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& getFileName() const { return fileName_; }
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }

private:
    std::string fileName_;
};

class AudioEffect final : public Object, public Common::Resources::IResource, public Serialization::ISerializable {
public:
    // "params": elements of "k" (the parameter id) and "v" (its value); a later element of
    // the same id wins, entries already held stay unless overwritten.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    unsigned memoryUsage() const override;
    int getResourceType() const override { return 0; }

    const std::unordered_map<int32_t, float>& getParams() const { return params_; }
    void setParam(int32_t id, float value) { params_[id] = value; }
    // The value stored under `id`; 0 (and a warning) for an id it does not hold.
    float getParameter(int32_t id) const;

private:
    std::unordered_map<int32_t, float> params_;
};

}  // namespace BV::Diorel::Primitives
