#pragma once
// The mechanism shared by the component registries: a fixed table from an
// exact, case-sensitive name to a creator, filled once by the owning
// registry's constructor and only read afterwards (safe from any thread).

#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

namespace OE::ObjectTracker2D {

template <class Product>
class ComponentRegistry {
public:
    using Creator = std::function<Product()>;

    explicit ComponentRegistry(std::initializer_list<std::pair<const std::string, Creator>> entries) {
        creators_.max_load_factor(1.0f);
        for (const auto& entry : entries)
            creators_.insert(entry);
    }

    const std::unordered_map<std::string, Creator>& creators() const { return creators_; }

    // A new product, or an empty one for an unknown name.
    Product create(const std::string& name) const {
        const auto found = creators_.find(name);
        return found == creators_.end() ? Product() : found->second();
    }

private:
    std::unordered_map<std::string, Creator> creators_;
};

}  // namespace OE::ObjectTracker2D
