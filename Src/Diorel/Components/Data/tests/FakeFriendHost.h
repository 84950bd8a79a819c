#pragma once
// A host URI delegate that keeps the requests and answers them when the test says, from the test's thread or from
// a thread of its own, with canned lens schema messages.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/UriDelegate.h"

namespace BV::Diorel::Testing {

class FakeFriendHost final : public UriDelegate {
public:
    void performRequest(const std::shared_ptr<UriRequest>& request) override {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<UriRequest>& request) override {
        performRequest(request);
        return {};
    }

    std::shared_ptr<UriRequest> request(std::size_t index) {
        const std::lock_guard lock(mutex);
        return requests.at(index);
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return requests.size();
    }
    std::string body(std::size_t index) {
        const auto [data, size] = request(index)->payload.getDataBuffer();
        return data ? std::string(data, size) : std::string();
    }

    static void answer(const UriRequest& request, uint32_t code, const std::string& payload) {
        UriResponse response;
        response.code = code;
        response.payload = UriData::copy(payload.data(), payload.size());
        (*request.callback)(std::move(response));
    }
    // As a host whose network thread answers.
    static void answerFromAnotherThread(const UriRequest& request, uint32_t code, const std::string& payload) {
        std::thread([&request, code, payload] { answer(request, code, payload); }).join();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<UriRequest>> requests;
};

}  // namespace BV::Diorel::Testing
