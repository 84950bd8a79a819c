/*
 * Delivers named notifications by calling the matching handlers on the posting thread, in the
 * order they were added. The mutex covers the entries and the token counter but not the calls, so
 * a handler may itself post, add or remove observers.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace Platform::Foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // never destroyed: posts may come at exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, std::string name, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    const Token token = next_++;
    entries_.push_back(Entry{token, owner, std::move(name), std::make_shared<Handler>(std::move(handler))});
    return token;
}

// Drops every entry of that owner, whatever its name.
void NotificationCenter::removeObserver(const void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.owner == owner; }),
                   entries_.end());
}

void NotificationCenter::post(const std::string& name) {
    // The shared pointers keep a handler alive if its observer is removed during the post; it may
    // then still run once.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Entry& entry : entries_)
            if (entry.name == name)
                handlers.push_back(entry.handler);
    }
    for (const auto& handler : handlers)
        (*handler)();
}

}  // namespace Platform::Foundation
