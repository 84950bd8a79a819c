#pragma once
// The base of the application's stores: the action provider for follow-up
// actions and the store's section of the settings file.

#include <nlohmann/json.hpp>

#include "app/Bureau/BaseStore.h"

namespace VCam {

class ActionProvider;

class Store : public Bureau::BaseStore {
    Q_OBJECT
public:
    // The provider is not owned; it outlives every store.
    explicit Store(const ActionProvider& actionProvider) : actionProvider_(actionProvider) {}

    virtual nlohmann::json getConfig() { return nlohmann::json::object(); }
    // A value of the wrong JSON type throws; the settings loader then gives the store its defaults.
    virtual void loadConfig(nlohmann::json config) {}

protected:
    const ActionProvider& actionProvider_;
};

}  // namespace VCam
