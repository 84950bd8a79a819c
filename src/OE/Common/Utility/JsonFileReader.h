#pragma once
// Typed read access with defaults to a JSON configuration read through a
// File. A missing key is never an error; a present key of the wrong kind
// throws the JSON library's type error. Copies of a reader share its value.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Complete, so that a JSON argument's conversion operators are not tried
// against an incomplete File in overload resolution (GCC rejects that).
#include "src/OE/Common/Utility/File.h"

namespace OE {

struct Padding;

class JsonFileReader {
public:
    JsonFileReader();
    // Throws std::runtime_error as Load does.
    explicit JsonFileReader(File& file);
    explicit JsonFileReader(const nlohmann::json& value);

    // "Could not open JSON file" when the file gives no stream, "Could not load
    // the content in JSON file" for content that is not JSON (std::runtime_error).
    // A missing local file gives an empty stream and so fails as content; the
    // errors of the file's own read pass through.
    void Load(File& file);
    // Reads the first JSON value of the stream; what follows it is ignored.
    void Load(std::istream& stream);

    const nlohmann::json& GetJsonReader() const { return *value_; }

private:
    std::shared_ptr<nlohmann::json> value_;
};

namespace Detail {
// The member, or null when the value is no object or lacks it.
const nlohmann::json* jsonMember(const JsonFileReader& reader, const std::string& key);
// Integers keep their low 32 bits, floating point truncates toward zero
// (saturating outside the int range), booleans give 0 or 1; anything else
// throws the library's type error.
int jsonToInt(const nlohmann::json& value);
}  // namespace Detail

JsonFileReader jsonReaderChild(const JsonFileReader& reader, const std::string& key);
JsonFileReader jsonReaderChildOrDefault(const JsonFileReader& reader, const std::string& key,
                                        const JsonFileReader& fallback);

template <class T>
T jsonReaderGet(const JsonFileReader& reader, const std::string& key, T fallback) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        return member->get<T>();
    return fallback;
}

// Stores the member in `out` when present; leaves it unchanged otherwise.
template <class T>
void jsonReaderRead(const JsonFileReader& reader, const std::string& key, T& out) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        out = member->get<T>();
}

// An int by the integer rule of jsonReaderGetInt (a float truncated and held to the
// int range, a boolean 1 or 0): the library's own conversion of a float outside that
// range is undefined.
inline void jsonReaderRead(const JsonFileReader& reader, const std::string& key, int& out) {
    if (const nlohmann::json* member = Detail::jsonMember(reader, key))
        out = Detail::jsonToInt(*member);
}

// The same, from `fallback` when the key is absent in `reader`.
template <class T>
void jsonReaderRead(const JsonFileReader& reader, const std::string& key, const JsonFileReader& fallback, T& out) {
    if (Detail::jsonMember(reader, key))
        jsonReaderRead(reader, key, out);
    else
        jsonReaderRead(fallback, key, out);
}

inline int jsonReaderGetInt(const JsonFileReader& r, const std::string& key, int fallback) {
    if (const nlohmann::json* member = Detail::jsonMember(r, key))
        return Detail::jsonToInt(*member);
    return fallback;
}
inline float jsonReaderGetFloat(const JsonFileReader& r, const std::string& key, float fallback) {
    return jsonReaderGet<float>(r, key, fallback);
}
inline float jsonReaderGetFloatWithFallback(const JsonFileReader& r, const std::string& key,
                                            const JsonFileReader& fallback, float value) {
    if (Detail::jsonMember(r, key))
        return jsonReaderGet<float>(r, key, value);
    return jsonReaderGet<float>(fallback, key, value);
}
inline bool jsonReaderGetBool(const JsonFileReader& r, const std::string& key, bool fallback) {
    return jsonReaderGet<bool>(r, key, fallback);
}
inline std::string jsonReaderGetString(const JsonFileReader& r, const std::string& key, std::string fallback) {
    return jsonReaderGet<std::string>(r, key, std::move(fallback));
}
inline std::vector<float> jsonReaderGetFloatVector(const JsonFileReader& r, const std::string& key,
                                                   std::vector<float> fallback) {
    return jsonReaderGet<std::vector<float>>(r, key, std::move(fallback));
}
inline std::vector<std::string> jsonReaderGetVector(const JsonFileReader& r, const std::string& key,
                                                    std::vector<std::string> fallback) {
    return jsonReaderGet<std::vector<std::string>>(r, key, std::move(fallback));
}

// A member of a JSON object value, else the default; a value that is not an
// object throws the JSON library's type error.
inline float jsonValueFloatOrDefault(const nlohmann::json& value, const std::string& key, float fallback) {
    return value.value(key, fallback);
}

std::vector<int> jsonReaderGetIntVector(const JsonFileReader& r, const std::string& key, std::vector<int> fallback);
std::map<std::string, int> jsonReaderGetStringIntMap(const JsonFileReader& r, const std::string& key,
                                                     std::map<std::string, int> fallback);
// A present member starts from all sides 0 and reads each side it holds; a
// member that is not an object gives all zeros.
Padding jsonReaderGetPadding(const JsonFileReader& r, const std::string& key, const Padding& fallback);

// Two-level lookups: `specific` (a device or variant section) wins when it
// holds the key, even with a value of the wrong kind; otherwise `general`.
float jsonReaderGetNestedFloat(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                               float fallback);
int jsonReaderGetNestedInt(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                           int fallback);
bool jsonReaderGetNestedBool(const JsonFileReader& specific, const std::string& key, const JsonFileReader& general,
                             bool fallback);

inline std::string jsonReaderGetNestedString(const JsonFileReader& specific, const std::string& key,
                                             const JsonFileReader& general, std::string fallback) {
    if (Detail::jsonMember(specific, key))
        return jsonReaderGet<std::string>(specific, key, std::move(fallback));
    return jsonReaderGetString(general, key, std::move(fallback));
}
inline std::vector<float> jsonReaderGetNestedFloatVector(const JsonFileReader& specific, const std::string& key,
                                                         const JsonFileReader& general, std::vector<float> fallback) {
    if (Detail::jsonMember(specific, key))
        return jsonReaderGet<std::vector<float>>(specific, key, std::move(fallback));
    return jsonReaderGetFloatVector(general, key, std::move(fallback));
}

inline void jsonReaderReadNumber(const JsonFileReader& r, const std::string& key, float& out) {
    jsonReaderRead(r, key, out);
}
inline void jsonReaderReadInt(const JsonFileReader& r, const std::string& key, int& out) {
    jsonReaderRead(r, key, out);
}
// An int from a number (truncated) or a boolean (true is 1), when present.
inline void jsonReaderReadBool(const JsonFileReader& r, const std::string& key, int& out) {
    jsonReaderRead(r, key, out);
}
inline void jsonReaderReadValue(const JsonFileReader& r, const std::string& key, bool& out) {
    jsonReaderRead(r, key, out);
}
inline void jsonReaderReadString(const JsonFileReader& r, const std::string& key, std::string& out) {
    jsonReaderRead(r, key, out);
}
inline void jsonReaderReadNumberVector(const JsonFileReader& r, const std::string& key, std::vector<float>& out) {
    jsonReaderRead(r, key, out);
}
inline void jsonReaderReadStringVector(const JsonFileReader& r, const std::string& key, std::vector<std::string>& out) {
    jsonReaderRead(r, key, out);
}
// Each element through the record type's own JSON conversion.
template <class Record>
void jsonReaderReadRecordVector(const JsonFileReader& r, const std::string& key, std::vector<Record>& out) {
    jsonReaderRead(r, key, out);
}

// The same forms with a fallback reader: read from `fallback` when `r` lacks the key,
// `out` unchanged when both do.
inline void jsonReaderReadNumber(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                 float& out) {
    jsonReaderRead(r, key, fallback, out);
}
inline void jsonReaderReadInt(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                              int& out) {
    jsonReaderRead(r, key, fallback, out);
}
inline void jsonReaderReadValue(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                bool& out) {
    jsonReaderRead(r, key, fallback, out);
}
inline void jsonReaderReadString(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                 std::string& out) {
    jsonReaderRead(r, key, fallback, out);
}
inline void jsonReaderReadNumberVector(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                       std::vector<float>& out) {
    jsonReaderRead(r, key, fallback, out);
}
inline void jsonReaderReadStringVector(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                       std::vector<std::string>& out) {
    jsonReaderRead(r, key, fallback, out);
}
template <class Record>
void jsonReaderReadRecordVector(const JsonFileReader& r, const std::string& key, const JsonFileReader& fallback,
                                std::vector<Record>& out) {
    jsonReaderRead(r, key, fallback, out);
}

// Member names of an object (sorted), "0", "1", ... of an array, none of
// null, and one empty name of any other single value.
std::vector<std::string> listJsonKeys(const JsonFileReader& reader);

}  // namespace OE
