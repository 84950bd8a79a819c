/*
 * Loads JSON text into a shared value and reads typed settings from it with defaults. Lookups by
 * key go through jsonMember, whose null result selects the fallback, and integers are converted by
 * jsonToInt. Child readers hold a copy of their section, so they outlive the parent and do not
 * follow its later loads, whereas copies of a reader do see them.
 */
#include "src/OE/Common/Utility/JsonFileReader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "src/OE/Common/IConfig.h"

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

// The value starts as JSON null rather than an empty object; lookups by key treat both as holding
// nothing.
JsonFileReader::JsonFileReader() : value_(std::make_shared<nlohmann::json>()) {}

JsonFileReader::JsonFileReader(File& file) : JsonFileReader() { Load(file); }

JsonFileReader::JsonFileReader(const nlohmann::json& value) : value_(std::make_shared<nlohmann::json>(value)) {}

void JsonFileReader::Load(File& file) {
    // A file may give no stream at all (a file class of its own can refuse one).
    std::unique_ptr<std::istream> stream = file.OpenStream();
    if (!stream) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, __FILE__, "Load", 34, formatToString("Could not open JSON file\n"));
        throw std::runtime_error("Could not open JSON file");
    }
    Load(*stream);
}

// Replaces the contents and keeps the shared pointer, so copies of this reader change too and
// pointers from jsonMember into the old document become invalid. A failed parse does not bring the
// old document back.
void JsonFileReader::Load(std::istream& stream) {
    *value_ = nlohmann::json::object();
    try {
        stream >> *value_;
    } catch (const std::exception&) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, __FILE__, "Load", 45,
                        formatToString("Could not load the content of JSON file"));
        throw std::runtime_error("Could not load the content in JSON file");
    }
}

namespace Detail {

// The pointer refers into the reader's own value, so it must not outlive that value or a new Load.
// A key holding JSON null counts as present and gives a non-null pointer.
const nlohmann::json* jsonMember(const JsonFileReader& reader, const std::string& key) {
    const nlohmann::json& value = reader.GetJsonReader();
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

int jsonToInt(const nlohmann::json& value) {
    if (value.is_number_float()) {
        // -2.7 becomes -2 and 3e9 becomes 2147483647. The range tests have to come before the
        // cast, because converting an out-of-range double to int is undefined.
        const double number = std::trunc(value.get<double>());
        if (std::isnan(number))
            return 0;
        if (number <= static_cast<double>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        if (number >= static_cast<double>(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        return static_cast<int>(number);
    }
    // Asked first because is_number_integer is true for unsigned values as well. Keeping the low
    // 32 bits turns 4294967295 into -1 and 4294967296 into 0.
    if (value.is_number_unsigned())
        return static_cast<int>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    if (value.is_number_integer())
        return static_cast<int>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
    return value.get<int>();  // booleans, or the type error for other kinds
}

}  // namespace Detail

// A missing section gives a reader on null, so nested lookups can be chained without checks and
// end in their defaults.
JsonFileReader jsonReaderChild(const JsonFileReader& reader, const std::string& key) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        return JsonFileReader(*member);
    return JsonFileReader();
}

// Takes one section whole and does not merge: a key missing from the reader's own section is not
// looked up in the fallback's.
JsonFileReader jsonReaderChildOrDefault(const JsonFileReader& reader, const std::string& key,
                                        const JsonFileReader& fallback) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        return JsonFileReader(*member);
    return jsonReaderChild(fallback, key);
}

std::vector<std::string> listJsonKeys(const JsonFileReader& reader) {
    const nlohmann::json& value = reader.GetJsonReader();
    std::vector<std::string> keys;
    if (value.is_null())
        return keys;
    // The indices only serve as labels; jsonMember finds nothing under them, because an array is
    // not an object.
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            keys.push_back(std::to_string(i));
        return keys;
    }
    if (!value.is_object())
        return {std::string()};
    for (const auto& item : value.items())
        keys.push_back(item.key());
    return keys;
}

// Elements follow the integer rule, so [1.9, true, -2.5] gives 1, 1, -2. One element of another
// kind throws, and no partial list is returned.
std::vector<int> jsonReaderGetIntVector(const JsonFileReader& r, const std::string& key, std::vector<int> fallback) {
    const nlohmann::json* member = Detail::jsonMember(r, key);
    if (!member)
        return fallback;
    if (!member->is_array())
        return member->get<std::vector<int>>();  // the library's "array" type error
    std::vector<int> result;
    result.reserve(member->size());
    for (const nlohmann::json& element : *member)
        result.push_back(Detail::jsonToInt(element));
    return result;
}

// A present object replaces the fallback as a whole: entries found only in the fallback are not
// carried over.
std::map<std::string, int> jsonReaderGetStringIntMap(const JsonFileReader& r, const std::string& key,
                                                     std::map<std::string, int> fallback) {
    const nlohmann::json* member = Detail::jsonMember(r, key);
    if (!member)
        return fallback;
    if (!member->is_object())
        return member->get<std::map<std::string, int>>();  // the library's "object" type error
    std::map<std::string, int> result;
    for (const auto& [name, value] : member->items())
        result.emplace(name, Detail::jsonToInt(value));
    return result;
}

// The fallback counts only when the key is absent. With {"top": 4} and a fallback of 10 on each
// side, the result is 4 at the top and 0 elsewhere.
Padding jsonReaderGetPadding(const JsonFileReader& r, const std::string& key, const Padding& fallback) {
    const nlohmann::json* member = Detail::jsonMember(r, key);
    if (!member)
        return fallback;
    Padding padding;
    if (member->is_object()) {
        // Pairs each JSON name with the address of its field, so one loop body fills the four
        // sides of the local padding.
        for (auto [side, field] : {std::pair{"top", &padding.top}, std::pair{"bottom", &padding.bottom},
                                   std::pair{"left", &padding.left}, std::pair{"right", &padding.right}}) {
            if (member->contains(side))
                *field = Detail::jsonToInt(member->at(side));
        }
    }
    return padding;
}

// Presence alone picks the reader, before any conversion: a null under the key in the specific
// reader throws the type error even when the general one holds a usable number.
float jsonReaderGetNestedFloat(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                               float fallback) {
    return jsonReaderGetFloat(Detail::jsonMember(specific, key) ? specific : general, key, fallback);
}

int jsonReaderGetNestedInt(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                           int fallback) {
    return jsonReaderGetInt(Detail::jsonMember(specific, key) ? specific : general, key, fallback);
}

// Unlike the integer rule, which takes true as 1, this conversion is strict: a 1 stored under the
// key throws instead of reading as true.
bool jsonReaderGetNestedBool(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                             bool fallback) {
    return jsonReaderGetBool(Detail::jsonMember(specific, key) ? specific : general, key, fallback);
}

}  // namespace OE
