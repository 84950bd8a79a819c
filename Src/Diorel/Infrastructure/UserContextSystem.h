#pragma once
// The scene's user-context system as the scene and its components see it: display texts
// by key, answered once the value is there. Here a table of data sources by key: a source
// keeps the callbacks waiting for its value, is told when a request is pending and reports
// whether it holds data; the system hands a source's value to all its callbacks. Programs
// that link the data components get the full system (the user's data, place, weather and
// friends for scripts) in its place, which answers its own keys and leaves others here.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class UserContextSystem : public ISceneSystem {
public:
    using Callback = std::function<void(const std::string& value)>;

    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual bool hasData() const = 0;
        virtual std::string getValue() const = 0;
        // A request waits for the value.
        virtual void onRequestPending() {}
        std::vector<Callback>& callbacks() { return callbacks_; }

    private:
        std::vector<Callback> callbacks_;
    };

    explicit UserContextSystem(Scene*) {}
    ~UserContextSystem() override = default;
    std::string_view systemName() const override { return "UserContextSystem"; }

    void setSource(const std::string& key, std::shared_ptr<DataSource> source);
    // A known key queues the callback on its source (answered at once when it has data);
    // an unknown key is answered at once with the key itself.
    virtual void requestDataForKey(const std::string& key, Callback callback);
    // Hands the source's current value to each waiting callback, once.
    void dispatch(const std::string& key);

private:
    std::unordered_map<std::string, std::shared_ptr<DataSource>> sources_;
};

}  // namespace BV::Diorel::Infrastructure
