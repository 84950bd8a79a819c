/*
 * Instantiates the script glue's pusher and reader for shared pointers to binary assets and
 * textures, so that callers of these four functions need only forward declarations of both
 * classes. Pushing passes the holder kind on unchanged, and reading leaves the checks to the glue.
 */
#include "Src/Diorel/Primitives/AssetScriptConversions.h"

#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Primitives {

void pushBinAssetToScript(duk_context* ctx, const std::shared_ptr<BinAsset>& asset, PtrType kind) {
    dukglue::detail::make_script_object(ctx, asset, kind);
}

std::shared_ptr<BinAsset> readBinAssetArgument(duk_context* ctx, int argIndex) {
    return dukglue::detail::ArgReader<std::shared_ptr<BinAsset>>::read(ctx, argIndex, argIndex);
}

void pushTextureToScript(duk_context* ctx, const std::shared_ptr<Texture>& texture, PtrType kind) {
    dukglue::detail::make_script_object(ctx, texture, kind);
}

std::shared_ptr<Texture> readTextureArgument(duk_context* ctx, int argIndex) {
    return dukglue::detail::ArgReader<std::shared_ptr<Texture>>::read(ctx, argIndex, argIndex);
}

}  // namespace BV::Diorel::Primitives
