#pragma once
// The base of the data objects that data providers hand to scripts.

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Components {

class AbstractData : public ScriptObject {};

}  // namespace BV::Diorel::Components
