// Feeds arbitrary text to the lens script's input declarations ("@input", "@output",
// "@ui") as the script component reads them: the declarations are tokenized, their type
// names resolved, and each value input's default text parsed into a value of its kind.
// A bad line or default is an exception; crashes, hangs and undefined behaviour are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

using namespace BV::Diorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    static std::shared_ptr<LensContext> lens = LensContext::create({});
    static Scene scene(lens);
    const std::string source(reinterpret_cast<const char*>(data), size);
    ScriptTokenizer::InputOutputTypes declarations;
    try {
        ScriptTokenizer(source).addValuesToMap(declarations);
    } catch (const std::exception&) {
    }
    for (auto& [name, value] : declarations.inputs.values) {
        if (value.kind != ScriptTokenizer::TypeValue::Value)
            continue;
        const std::string type(ScriptTokenizer::resolveInputTypeName(value.standardType));
        if (type.compare(0, 6, "Value.") != 0)
            continue;
        try {
            std::unique_ptr<ScriptValue> created(
                DiorelContext::current()->getFactory().create<ScriptValue>(type, &scene, BV::uid()));
            created->parse({value.defaultValue, value.declaredType, &scene});
        } catch (const std::exception&) {
        }
    }
    return 0;
}
