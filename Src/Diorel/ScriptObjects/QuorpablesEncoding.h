#pragma once
// A multi-user session's stores in the lens schema's player data: the byte form (the whole
// store in the scene binary format, value kinds kept) and the text form (every value as
// its text).

#include <memory>

namespace velmo::lenses::quorpable {
class PlayerData;
}

namespace BV::Diorel {

class GeneralDataStore;

// Sets `serialized_store`; the text map is left as it is.
void serializeToBytes(velmo::lenses::quorpable::PlayerData& data, const std::shared_ptr<GeneralDataStore>& store);
// Sets one `store` entry per value; a value without a text form throws the store's
// conversion error (entries written before it stay).
void serializeToMap(velmo::lenses::quorpable::PlayerData& data, const std::shared_ptr<GeneralDataStore>& store);

}  // namespace BV::Diorel
