/*
 * Holds one program-wide table of provider makers, which registration overwrites and lookups read
 * by reference.
 */
#include "Src/Diorel/Primitives/AssetProviderMakers.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Primitives {

namespace {
// Built on the first call, so static initialisers elsewhere can register in any order.
AssetProviderMakers& installed() {
    static AssetProviderMakers makers;
    return makers;
}
}  // namespace

// Replaces the whole table, null entries included.
void registerAssetProviderMakers(const AssetProviderMakers& makers) { installed() = makers; }

const AssetProviderMakers& assetProviderMakers() { return installed(); }

void failMissingProviderMaker(const char* what) {
    throw Exception(std::string("No ") + what + " provider maker installed");
}

}  // namespace BV::Diorel::Primitives
