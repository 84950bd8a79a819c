#pragma once
// Requests from lenses to addresses the host serves: the request and answer records and
// the host's interface. The host may answer on any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Common/UriData.h"

namespace BV {

struct UriResponse {
    std::uint32_t code = 0;
    std::string message;
    UriData payload = UriData::empty();
};

class UriRequest {
public:
    // The id is drawn here: the engine's absolute time plus a fraction from 0.1 to 1.0.
    UriRequest(std::string uri, std::string method, UriData payload, std::int32_t kind,
               std::shared_ptr<SafeCallback> callback);

    std::string id;
    std::string uri;
    UriData payload;
    std::string method;
    std::shared_ptr<SafeCallback> callback;
    std::int32_t kind = 0;
};

class UriDelegate {
public:
    virtual ~UriDelegate() = default;
    // Answers once through the request's callback.
    virtual void performRequest(const std::shared_ptr<UriRequest>& request) = 0;
    virtual void unsubscribe(const std::string& subscriptionId) = 0;
    // Answers through the request's callback once per update until unsubscribed.
    virtual std::string subscribe(const std::shared_ptr<UriRequest>& request) = 0;
};

}  // namespace BV
