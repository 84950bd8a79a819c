/*
 * Checks how the uri system routes host answers to callbacks and how long it keeps those
 * callbacks. UriLens sets up script functions `ok` and `ko` that write to a global log, while
 * oneShot and subscription issue the same kinds of request natively and return weak references
 * that reveal when the system lets go. Answers are queued: a test answers a captured request, then
 * log() runs the scene's callbacks and drains the log. The last test covers SafeCallbackHolder by
 * itself, without a scene.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::FakeUriHost;
using BV::Diorel::Testing::StoreLens;
using Infrastructure::UriSystem;

namespace {
// A request's callbacks made natively; the test keeps only weak references, so they live as
// long as the system holds them.
struct HeldCallbacks {
    std::weak_ptr<UriSystem::SuccessCallback> success;
    std::weak_ptr<UriSystem::FailureCallback> failure;
    // Not the opposite of released(): if just one of the pair has expired, both return false, so a
    // half release fails either check.
    bool held() const { return !success.expired() && !failure.expired(); }
    bool released() const { return success.expired() && failure.expired(); }
};
UriSystem::SuccessCallbackPtr nativeSuccess() {
    return UriSystem::SuccessCallback::fromNative([](const std::string&) {});
}
UriSystem::FailureCallbackPtr nativeFailure() {
    return UriSystem::FailureCallback::fromNative([](const int32_t&, const std::string&) {});
}
HeldCallbacks oneShot(UriSystem& uri) {
    auto success = nativeSuccess();
    auto failure = nativeFailure();
    uri.performJsonRequest("app://native", UriSystem::Get, success, failure);
    // The owning pointers are locals that end here, so from now on the references stay alive
    // through the system alone.
    return {success, failure};
}
HeldCallbacks subscription(UriSystem& uri) {
    auto success = nativeSuccess();
    auto failure = nativeFailure();
    // The returned id is dropped, so a test that wants to unsubscribe sets host->nextId first.
    uri.subscribe("app://native", UriSystem::Get, success, failure);
    return {success, failure};
}

struct UriLens {
    UriLens() : lens(delegates()) {
        lens.open();
        // One parenthesised comma expression sets all three globals in a single eval.
        lens.eval(
            "(globalThis.log = [], globalThis.ok = function (b) { log.push('ok:' + b); }, "
            "globalThis.ko = function (s, m) { log.push('ko:' + s + ':' + m); })");
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.uri = host;
        return d;
    }
    // The script's log after the scene's callbacks ran.
    std::string log() {
        lens.runCallbacks();
        lens.runCallbacks();
        // Reading empties the log, which is why a second log() after no new answer compares equal
        // to an empty text.
        return lens.eval("log.splice(0).join('|')");
    }
    // The reference is good while lens.scene exists; one test resets the scene early.
    UriSystem& uri() { return *lens.scene->getSystem<UriSystem>(); }

    // Has to stay above `lens`, whose initialiser calls delegates() and copies this pointer.
    std::shared_ptr<FakeUriHost> host = std::make_shared<FakeUriHost>();
    StoreLens lens;
};
}  // namespace

TEST(UriSystem, SortsAnswersByStatusAndBody) {
    struct Case {
        uint32_t code;
        const char* body;
        const char* logged;
    };
    // The rows sit on the edges of the success range: 199 and 300 fail with their own status, 200
    // and 299 succeed. "42" is valid JSON but neither object nor array, so it is reported as
    // status 500, as broken JSON is.
    const Case cases[] = {
        {199, "{}", "ko:199:msg"},
        {200, "{\"a\":1}", "ok:{\"a\":1}"},
        {299, "[]", "ok:[]"},
        {300, "{}", "ko:300:msg"},
        {200, "", "ok:"},
        {200, "42", "ko:500:Invalid JSON response from service"},
        {200, "{oops", "ko:500:Invalid JSON response from service"},
    };
    for (const auto& c : cases) {
        UriLens lens;
        lens.lens.eval("uriSystem.performJsonRequest('app://x', UriRequestType.GET, ok, ko)");
        ASSERT_EQ(lens.host->requests.size(), 1u);
        EXPECT_EQ(lens.host->requests[0]->method, "GET");
        EXPECT_EQ(lens.host->requests[0]->kind, 1);
        // This becomes request 1 and gets the same answer as the script's request 0, so each row
        // also checks the release on its own path.
        const HeldCallbacks native = oneShot(lens.uri());
        EXPECT_TRUE(native.held()) << "held while the request waits";
        FakeUriHost::answer(*lens.host->requests[0], c.code, c.body);
        FakeUriHost::answer(*lens.host->requests.at(1), c.code, c.body);
        EXPECT_EQ(lens.log(), c.logged) << c.code << " " << c.body;
        // Checked after log(), which has run the queued callbacks by then.
        EXPECT_TRUE(native.released()) << "released after the one answer: " << c.code << " " << c.body;
        FakeUriHost::answer(*lens.host->requests[0], 200, "{}");
        EXPECT_EQ(lens.log(), "") << "a second answer finds nobody";
    }
}

TEST(UriSystem, RefusesBodiesThatAreNotJsonObjectsOrArrays) {
    UriLens lens;
    // "{" shows that an opening bracket is not enough, and " x[]" that brackets later in the text
    // do not count. The accepted ' [1]' further down shows that leading space is allowed and is
    // sent on unchanged.
    for (const char* body : {"", "42", "\"text\"", "{", " x[]"}) {
        lens.lens.eval(std::string("uriSystem.publish('app://x', 'POST', ") + "'" + body + "', ok, ko)");
        EXPECT_EQ(lens.log(), "ko:400:Invalid JSON request body") << body;
    }
    EXPECT_TRUE(lens.host->requests.empty()) << "a refused body is not sent";
    lens.lens.eval("uriSystem.performJsonRequestWithData('app://x', 'POST', ' [1]', ok, ko)");
    lens.lens.eval("uriSystem.publish('app://x', 'POST', '{}', ok, ko)");
    ASSERT_EQ(lens.host->requests.size(), 2u);
    EXPECT_EQ(lens.host->body(0), " [1]");
    // A refused subscription reports through the same failure callback and reaches no host: the
    // request count stays at 2 until the next subscribe.
    EXPECT_EQ(lens.lens.eval("uriSystem.subscribeWithData('app://s', 'GET', '', ok, ko)"), "");
    EXPECT_EQ(lens.log(), "ko:400:Invalid JSON request body");
    EXPECT_EQ(lens.lens.eval("uriSystem.subscribe('app://s', 'GET', ok, ko)"), "sub-1") << "no body, no check";
}

TEST(UriSystem, KeepsSubscriptionsUntilUnsubscribed) {
    UriLens lens;
    EXPECT_EQ(lens.lens.eval("uriSystem.subscribe('app://s', 'GET', ok, ko)"), "sub-1");
    const auto request = lens.host->requests.at(0);
    FakeUriHost::answer(*request, 200, "[1]");
    FakeUriHost::answer(*request, 200, "[2]");
    EXPECT_EQ(lens.log(), "ok:[1]|ok:[2]");
    // The native subscription gets an id of its own. The old id is put back afterwards so that the
    // next script subscription collides with the first one.
    lens.host->nextId = "sub-2";
    const HeldCallbacks native = subscription(lens.uri());
    lens.host->nextId = "sub-1";
    FakeUriHost::answer(*lens.host->requests.at(1), 200, "{}");
    // Called to run the queued callbacks; the native ones write nothing to the log.
    lens.log();
    EXPECT_TRUE(native.held()) << "a subscription's callbacks stay after its answers";

    lens.lens.eval("uriSystem.subscribe('app://s', 'GET', function () { log.push('second'); }, ko)");
    // Answers the original request, so "ok:[3]" instead of "second" proves that the later
    // subscription did not replace the stored callbacks.
    FakeUriHost::answer(*request, 200, "[3]");
    EXPECT_EQ(lens.log(), "ok:[3]") << "a repeated id keeps the first subscription's callbacks";

    // An id the system does not hold is not passed on to the host.
    lens.lens.eval("uriSystem.unsubscribe('never-returned')");
    EXPECT_TRUE(lens.host->unsubscribed.empty());
    lens.lens.eval("uriSystem.unsubscribe('sub-1')");
    EXPECT_EQ(lens.host->unsubscribed, std::vector<std::string>{"sub-1"});
    lens.uri().unsubscribe("sub-2");
    EXPECT_TRUE(native.released()) << "unsubscribing releases them, and nothing else held them";
    FakeUriHost::answer(*request, 200, "[4]");
    EXPECT_EQ(lens.log(), "") << "ended subscriptions are not answered";
}

TEST(UriSystem, TakesAnswersFromAnotherThread) {
    UriLens lens;
    constexpr int REQUESTS = 20;
    for (int i = 0; i < REQUESTS; ++i)
        lens.lens.eval("uriSystem.performJsonRequest('app://x', 'GET', ok, ko)");
    ASSERT_EQ(lens.host->requests.size(), std::size_t{REQUESTS});
    std::vector<std::string> bodies;
    std::string expected;
    for (int i = 0; i < REQUESTS; ++i) {
        // Each number is wrapped as an array because a bare number would be refused as an answer.
        // After i = 1 the expected log is "ok:[0]|ok:[1]".
        bodies.push_back(std::to_string(i));
        bodies.back().insert(0, 1, '[');
        bodies.back().push_back(']');
        expected += i ? "|ok:" : "ok:";
        expected += bodies.back();
    }
    // The host's thread keeps its own list: the scene adds requests meanwhile.
    std::thread host([first = lens.host->requests, &bodies] {
        // `bodies` is captured by reference: it has to stay unchanged and alive until the join.
        for (std::size_t i = 0; i < first.size(); ++i)
            FakeUriHost::answer(*first[i], 200, bodies[i]);
    });
    // The scene keeps issuing requests while answers arrive.
    for (int i = 0; i < REQUESTS; ++i)
        lens.lens.eval("uriSystem.performJsonRequest('app://y', 'GET', ok, ko)");
    // After the join the whole first batch has been answered, by one thread and in order, so the
    // log can be compared exactly.
    host.join();
    EXPECT_EQ(lens.log(), expected);
    // The second batch holds requests 20 to 39 and reuses bodies 0 to 19, so the same expected
    // text fits.
    for (std::size_t i = REQUESTS; i < lens.host->requests.size(); ++i)
        FakeUriHost::answer(*lens.host->requests[i], 200, bodies[i - REQUESTS]);
    EXPECT_EQ(lens.log(), expected) << "the second batch kept its callbacks until its answers";
}

TEST(UriSystem, DropsAnswersOnceTheSceneIsGoneAndWorksWithoutAHost) {
    UriLens lens;
    lens.lens.eval("uriSystem.performJsonRequest('app://x', 'GET', ok, ko)");
    // Keeps the request alive past the scene, so that it can still be answered.
    const auto request = lens.host->requests.at(0);
    lens.lens.scene.reset();
    FakeUriHost::answer(*request, 200, "{}");  // nothing left to run it

    StoreLens alone;
    alone.open();
    // The comma expression returns the value of its last call, the id from subscribe.
    EXPECT_EQ(alone.eval("(uriSystem.performJsonRequest('app://x', 'GET', function () {}, function () {}), "
                         "uriSystem.subscribe('app://s', 'GET', function () {}, function () {}))"),
              "");
    // With no host there will be no answer, yet the callbacks are kept until the scene is reset
    // below.
    const HeldCallbacks waiting = oneShot(*alone.scene->getSystem<UriSystem>());
    const HeldCallbacks unstored = subscription(*alone.scene->getSystem<UriSystem>());
    EXPECT_TRUE(waiting.held()) << "a one-shot request's callbacks wait until the system goes";
    EXPECT_TRUE(unstored.released()) << "a subscription without a host keeps none";
    // The message counts arguments from zero: number 2 is the third one, the 1 passed as success
    // callback.
    EXPECT_EQ(alone.eval("uriSystem.performJsonRequest('app://x', 'GET', 1, 2)"),
              "ERROR: Argument 2: expected EventCallback");
    alone.scene.reset();
    EXPECT_TRUE(waiting.released());
}

TEST(SafeCallbackHolder, DropsAnswersAfterTheHolderIsGone) {
    auto holder = std::make_shared<BV::SafeCallbackHolder>();
    int calls = 0;
    // The callback is owned separately from the holder and may outlive it. Its result tells
    // whether the function ran: true first, false once the holder is gone, with `calls` staying at
    // 1.
    auto callback = holder->makeSafeCallback([&calls](BV::UriResponse&&) { ++calls; });
    EXPECT_TRUE((*callback)(BV::UriResponse{}));
    holder.reset();
    EXPECT_FALSE((*callback)(BV::UriResponse{}));
    EXPECT_EQ(calls, 1);
}
