// The process-wide notification center of the stand-in (NSNotificationCenter's
// default center, by name and without a sender filter): observers run on the
// posting thread, in the order they were added.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Foundation {

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void()>;

    static NotificationCenter& defaultCenter();

    // Handlers of one owner are removed together (removeObserver).
    Token addObserver(const void* owner, std::string name, Handler handler);
    void removeObserver(const void* owner);
    // Runs every handler for the name; handlers may add or remove observers.
    void post(const std::string& name);

private:
    struct Entry {
        Token token;
        const void* owner;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace Platform::Foundation
