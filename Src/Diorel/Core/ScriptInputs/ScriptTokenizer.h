#pragma once
// Reads the "@input", "@output" and "@ui" declarations of a lens script into
// typed inputs and outputs with their standard type names.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BV::Diorel {

class ScriptTokenizer {
public:
    enum class LineType { Input = 0, Output = 1 };

    struct TypeValue {
        enum Kind : uint8_t { Value = 0, Function = 1, Execution = 2 };
        uint8_t kind = Value;
        std::string standardType;
        std::string declaredType;
        std::string defaultValue;
        std::string functionName;
        std::vector<std::string> argumentTypes;
        std::vector<std::string> argumentNames;
    };

    struct TypesInfo {
        std::map<std::string, TypeValue> values;
        std::vector<std::string> names;  // in declaration order
        // Per value declaration its name and annotation text; per "@ui" line an empty name.
        std::vector<std::pair<std::string, std::string>> uiEntries;
    };

    struct InputOutputTypes {
        TypesInfo inputs;   // "@input" declarations and "@ui" annotations
        TypesInfo outputs;  // "@output" declarations
    };

    // The caller keeps `source` alive while the tokenizer is used.
    explicit ScriptTokenizer(const std::string& source) : source_(&source) {}

    // Adds the declarations of the whole source; throws BV::Exception at the
    // first bad line, keeping what earlier lines added.
    void addValuesToMap(InputOutputTypes& types) const;

    void parseLine(LineType type, const std::string& line, TypesInfo& info, std::size_t keywordPosition,
                   int32_t lineNumber) const;
    void parseUI(const std::string& line, TypesInfo& info, std::size_t keywordPosition, int32_t lineNumber) const;

    // "float" -> "Value.FloatValue" and so on; other lists -> "Value.SerializableArrayValue".
    static std::string updateStandardName(const std::string& typeName);
    // A declared scene type name as the type factory of the current context knows it.
    static std::string_view resolveInputTypeName(std::string_view typeName);

private:
    const std::string* source_;
};

}  // namespace BV::Diorel
