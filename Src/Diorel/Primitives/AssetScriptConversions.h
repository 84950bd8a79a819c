#pragma once
// Binary assets and textures as script values, for bindings that pass them by hand: null
// stands for none both ways. A pushed object has the prototype of the asset's own type and
// holds it strongly or weakly; a read one is checked to wrap a native object of its kind.

#include <memory>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

namespace BV::Diorel::Primitives {

class BinAsset;
class Texture;

void pushBinAssetToScript(duk_context* ctx, const std::shared_ptr<BinAsset>& asset, PtrType kind);
// The argument at that index; a weak holder whose asset is gone fails as a null native object.
std::shared_ptr<BinAsset> readBinAssetArgument(duk_context* ctx, int argIndex);

void pushTextureToScript(duk_context* ctx, const std::shared_ptr<Texture>& texture, PtrType kind);
std::shared_ptr<Texture> readTextureArgument(duk_context* ctx, int argIndex);

}  // namespace BV::Diorel::Primitives
