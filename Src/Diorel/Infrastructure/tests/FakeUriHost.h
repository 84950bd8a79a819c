#pragma once
// A host URI delegate for tests: keeps the requests and subscriptions; the test answers
// them, from its own thread or another one.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/UriDelegate.h"

namespace BV::Diorel::Testing {

class FakeUriHost final : public BV::UriDelegate {
public:
    void performRequest(const std::shared_ptr<BV::UriRequest>& request) override {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
        calls.push_back(request->uri);
    }
    void unsubscribe(const std::string& id) override {
        const std::lock_guard lock(mutex);
        unsubscribed.push_back(id);
        calls.push_back("unsubscribe " + id);
    }
    std::string subscribe(const std::shared_ptr<BV::UriRequest>& request) override {
        performRequest(request);
        return nextId;
    }
    static void answer(const BV::UriRequest& request, uint32_t code, const std::string& body,
                       const std::string& message = "msg") {
        BV::UriResponse response;
        response.code = code;
        response.message = message;
        response.payload = BV::UriData::copy(body.data(), body.size());
        (*request.callback)(std::move(response));
    }
    std::string body(std::size_t index) const {
        const auto [data, size] = requests.at(index)->payload.getDataBuffer();
        return data ? std::string(data, size) : std::string();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<BV::UriRequest>> requests;
    std::vector<std::string> unsubscribed;
    // Both kinds in the order they came: a request's address, "unsubscribe <id>".
    std::vector<std::string> calls;
    std::string nextId = "sub-1";
};

}  // namespace BV::Diorel::Testing
