/*
 * Writes a session store into a PlayerData message, either as one binary blob or as one text per
 * key.
 */
#include "Src/Diorel/ScriptObjects/QuorpablesEncoding.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "lenses/quorpable.pb.h"

namespace BV::Diorel {

void serializeToBytes(velmo::lenses::quorpable::PlayerData& data, const std::shared_ptr<GeneralDataStore>& store) {
    Serialization::BinarySerializer writer;
    store->write(&writer);
    std::string bytes;
    // The bytes string is filled by close, so this must come before the move.
    writer.close(bytes);
    data.set_serialized_store(std::move(bytes));
}

void serializeToMap(velmo::lenses::quorpable::PlayerData& data, const std::shared_ptr<GeneralDataStore>& store) {
    auto& texts = *data.mutable_store();
    // Indexing overwrites a text already under that key.
    for (const auto& [key, value] : store->getValues())
        texts[key] = value.getAsString();
}

}  // namespace BV::Diorel
