/*
 * Derived factories fill the table through addCreator, and create then looks a name up and passes
 * the stored scene pointer to the creator it finds. The scene is held as a plain pointer, so it
 * must outlive every call of create.
 */
#pragma once
// A per-scene table from type name to a creator of one base class, in name order.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components::Physics {

template <typename Base>
class FactoryTemplate {
public:
    using Creator = std::function<std::unique_ptr<Base>(Scene*)>;

    explicit FactoryTemplate(Scene* scene) : scene_(scene) {}
    virtual ~FactoryTemplate() = default;

    template <typename T>
    void addCreator(std::string_view name) {
        // T must derive from Base and be constructible from a Scene pointer. Adding a name a
        // second time replaces its earlier creator without a warning.
        creators_[std::string(name)] = [](Scene* scene) -> std::unique_ptr<Base> { return std::make_unique<T>(scene); };
    }
    bool has(std::string_view name) const { return creators_.find(std::string(name)) != creators_.end(); }
    // Throws for a name nobody registered.
    std::unique_ptr<Base> create(std::string_view name) const {
        auto found = creators_.find(std::string(name));
        if (found == creators_.end())
            throw Exception(string_format("Can't create object with name:  %s", std::string(name).c_str()));
        return found->second(scene_);
    }
    Scene* getScene() const { return scene_; }

private:
    Scene* scene_;
    std::map<std::string, Creator, std::less<>> creators_;
};

}  // namespace BV::Diorel::Components::Physics
