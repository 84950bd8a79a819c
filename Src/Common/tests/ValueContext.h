/*
 * Keeps a tree of groups and a stack whose top is the group that reads and writes go to. A begin
 * steps into a child group and an end steps back out. Once each begin has its end, the stack is at
 * the root again, and the same sequence of calls can read back what was written. Values keep their
 * exact C++ type, so a reader must ask for the type that was stored.
 */
#pragma once
// A small in-memory scene (de)serialization context for tests: nested groups
// of named values, written and read through the calls the engine's value
// types make.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "Src/Common/RectTransform.h"

namespace BV::Testing {

class ValueContext {
public:
    // Declared ahead because the two types are recursive: a value may point to a group, and a
    // group holds values.
    struct Group;
    using Value = std::variant<std::int32_t, float, double, bool, std::string, glm::vec2, glm::mat4, RectTransform,
                               std::shared_ptr<Group>>;
    struct Group {
        std::map<std::string, Value> values;
        // Needed beside the map, which sorts by key.
        std::vector<std::string> order;  // keys in write order
    };

    // The root stays at the bottom of the stack, so current() has a group to return.
    ValueContext() : root_(std::make_shared<Group>()) { stack_.push_back(root_); }

    Group& root() { return *root_; }
    Group& current() { return *stack_.back(); }
    void set(const std::string& key, Value value) {
        auto& g = current();
        // Overwriting keeps the first position: writing a, b, a leaves the order a, b.
        if (!g.values.count(key))
            g.order.push_back(key);
        g.values[key] = std::move(value);
    }

    // Shared by reading and writing.
    void begin(const char* key) {
        auto& g = current();
        auto it = g.values.find(key);
        // A missing group is created even when the caller is reading, so check hasValue first if
        // that matters.
        if (it == g.values.end()) {
            auto child = std::make_shared<Group>();
            set(key, child);
            stack_.push_back(child);
            return;
        }
        // Throws std::bad_variant_access when the key holds a plain value.
        stack_.push_back(std::get<std::shared_ptr<Group>>(it->second));
    }
    void end() {
        if (stack_.size() < 2)
            throw std::logic_error("end without begin");
        stack_.pop_back();
    }
    bool hasValue(const char* key) { return current().values.count(key) != 0; }

    template <class T>
    T get(const char* key) {
        // Nothing is converted: an absent key throws std::out_of_range, and an int32 asked for as
        // float throws std::bad_variant_access.
        return std::get<T>(current().values.at(key));
    }
    template <class T>
    T getOr(const char* key, T fallback) {
        // The fallback covers an absent key, not a value of another type, which still throws.
        return hasValue(key) ? get<T>(key) : fallback;
    }

    std::int32_t readEnum(const char* key, std::int32_t fallback,
                          const std::map<std::string_view, std::int32_t>& names) {
        if (!hasValue(key))
            return fallback;
        // Enums are stored by name, so reading takes a name-to-number map and writing the reverse
        // one.
        const std::string name = get<std::string>(key);
        auto found = names.find(name);
        if (found == names.end())
            throw std::invalid_argument("unknown enum name " + name);
        return found->second;
    }
    std::int32_t readInt32(const char* key) { return get<std::int32_t>(key); }
    float readFloat(const char* key, float fallback) { return getOr(key, fallback); }
    double readDouble(const char* key, double fallback) { return getOr(key, fallback); }
    bool readBool(const char* key, bool fallback) { return getOr(key, fallback); }
    RectTransform readRectTransform(const char* key, RectTransform fallback) { return getOr(key, fallback); }
    glm::vec2 readVec2f(const char* key) { return get<glm::vec2>(key); }
    glm::mat4 readMatrix4(const char* key) { return get<glm::mat4>(key); }

    void writeEnum(const char* key, std::int32_t value, const std::map<std::int32_t, std::string_view>& names) {
        auto found = names.find(value);
        if (found == names.end())
            throw std::invalid_argument("enum value without a name");
        set(key, std::string(found->second));
    }
    void writeInt32(const char* key, std::int32_t v) { set(key, v); }
    void writeFloat(const char* key, float v) { set(key, v); }
    void writeDouble(const char* key, double v) { set(key, v); }
    void writeBool(const char* key, bool v) { set(key, v); }
    void writeRectTransform(const char* key, RectTransform v) { set(key, v); }
    void writeVec2f(const char* key, glm::vec2 v) { set(key, v); }
    void writeMatrix4(const char* key, const glm::mat4& v) { set(key, v); }

private:
    std::shared_ptr<Group> root_;
    std::vector<std::shared_ptr<Group>> stack_;
};

}  // namespace BV::Testing
