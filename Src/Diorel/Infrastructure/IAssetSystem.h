#pragma once
// What native systems need of the scene's asset registry beyond the script object.

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class IAssetSystem : public ScriptObject {
public:
    // Forgets every waiting download and upload callback without calling it.
    virtual void cleanCallbacks() = 0;
};

}  // namespace BV::Diorel::Infrastructure
