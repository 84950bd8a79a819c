#include "Src/Diorel/Infrastructure/UserContextSystem.h"

namespace BV::Diorel::Infrastructure {

void UserContextSystem::setSource(const std::string& key, std::shared_ptr<DataSource> source) {
    sources_[key] = std::move(source);
}

void UserContextSystem::requestDataForKey(const std::string& key, Callback callback) {
    auto found = sources_.find(key);
    if (found == sources_.end() || !found->second) {
        callback(key);
        return;
    }
    DataSource& source = *found->second;
    source.callbacks().push_back(std::move(callback));
    source.onRequestPending();
    if (source.hasData())
        dispatch(key);
}

void UserContextSystem::dispatch(const std::string& key) {
    auto found = sources_.find(key);
    if (found == sources_.end() || !found->second)
        return;
    // Each request is answered once: a requester that wants the next value asks again, so
    // the list does not grow with every refresh. Taken out first, since callbacks may ask.
    const std::shared_ptr<DataSource> source = found->second;
    const std::string value = source->getValue();
    std::vector<Callback> callbacks;
    callbacks.swap(source->callbacks());
    for (const auto& callback : callbacks)
        callback(value);
}

}  // namespace BV::Diorel::Infrastructure
