// 10,000 match messages from the games client's thread through a session's task queue to
// the posted script calls, against as many pushes (from another thread) and pops of a
// locked deque of callables, run alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <duktape.h>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/NoopGamesClient.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace {
using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;

// Both sides loop this many times and the same constant goes to runPaired, so changing it scales
// the two workloads together.
constexpr int MESSAGES = 10000;

// Keeps the context the session hands it; everything else does nothing.
class ContextClient final : public quor::games_client::IGamesClient {
public:
    void sendMatchData(const char*) override {}
    // Of all the arguments only the last is kept. The five callbacks are dropped, which is why the
    // benchmark calls the session's static matchDataCallback_ itself and passes it the stored
    // pointer.
    void joinMatch(const char*, const char*, const char*, quor::games_client::MatchJoinedCallback,
                   quor::games_client::MatchDataCallback, quor::games_client::MatchPresenceCallback,
                   quor::games_client::DisconnectCallback, quor::games_client::ErrorCallback, void* c) override {
        context = c;
    }
    void leaveMatch(quor::games_client::MatchLeftCallback) override {}
    std::int64_t getServerTimestamp() override { return 0; }
    void runMatchLoop() override {}
    void disconnect() override {}
    void sendMatchDataWithTimeout(const char*, std::int32_t) override {}
    void sendMatchDataBytes(const std::uint8_t*, std::int64_t) override {}
    void sendMatchDataBytesWithTimeout(const std::uint8_t*, std::int64_t, std::uint32_t) override {}
    void initRequestChannel(const char*, const char*, void*) override {}
    std::int32_t writeStorageObjects(quor::games_client::List<quor::games_client::StorageWriteObject>,
                                     quor::games_client::RequestDoneCallback,
                                     quor::games_client::RequestErrorCallback) override {
        return 0;
    }
    std::int32_t deleteStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId>,
                                      quor::games_client::RequestDoneCallback,
                                      quor::games_client::RequestErrorCallback) override {
        return 0;
    }
    std::int32_t readStorageObjects(quor::games_client::List<quor::games_client::StorageObjectId>,
                                    quor::games_client::StorageReadCallback,
                                    quor::games_client::RequestErrorCallback) override {
        return 0;
    }
    std::int32_t listStorageObjects(const char*, const char*, std::int32_t, quor::games_client::StorageScope,
                                    quor::games_client::StorageListCallback,
                                    quor::games_client::RequestErrorCallback) override {
        return 0;
    }
    void runRequestLoop() override {}
    void reserved() override {}
    std::int32_t rpc(const quor::games_client::RpcRequest&, quor::games_client::RpcCallback,
                     quor::games_client::RequestErrorCallback) override {
        return 0;
    }
    // Stays null until joinMatch runs. It is a bare pointer that owns nothing, so it may be used
    // only while the session that passed it is alive.
    void* context = nullptr;
};

// The timed path starts on a second thread, which hands each message to the session's static
// callback, and ends on this thread, where flushPendingTasks works through what was queued. The
// scene is declared before the callback, options, client and session, so it is destroyed after
// them.
void BM_MatchMessagesToScript(benchmark::State& state) {
    LensContextSettings settings;
    settings.lensId = "bench";
    Scene scene(LensContext::create(settings));
    duk_context* ctx = scene.getScriptManager()->getEngine()->getContext();
    // The parentheses make the text a function expression; without them an unnamed function
    // statement would be a syntax error. Evaluation leaves the function on top of the Duktape
    // stack, so nothing may be pushed before the reference on the next lines is made. The empty
    // body keeps script work out of the measurement.
    duk_eval_string(ctx, "(function (session, from, text) {})");
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(ctx);
    // A raw pointer to the local scene, valid because the scene outlives every holder of this
    // callback in the function.
    function->scene = &scene;

    auto options = DirectMultiplayerSessionOptions::create();
    options->setMessageReceivedCallback(
        SessionTwoTextCallback::element_type::fromScript(Events::holdScriptFunction(function)));
    auto client = std::make_shared<ContextClient>();
    auto session = std::make_shared<MultiplayerSession>(nullptr, std::weak_ptr<BV::UriDelegate>(), client, options,
                                                        nullptr, nullptr);
    // Has to come before the first timed run, because this is the step through which the client
    // receives the context that the message loop passes on.
    session->joinMatch("host", "token", "match");
    // The message below points into this string's buffer and copies nothing, so the string must
    // stay alive and unchanged for as long as messages are sent. Its size is 7, with no terminator
    // counted.
    const std::string text = "message";
    const quor::games_client::MatchData message{1, reinterpret_cast<const std::uint8_t*>(text.data()), "sender",
                                                static_cast<std::int64_t>(text.size())};

    std::mutex mutex;
    std::deque<std::function<void()>> deque;
    // Only the draining thread changes this, and always after the pushing thread has been joined,
    // so it needs no atomic. One baseline run adds 10,000 x 7 = 70,000.
    int popped = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            const double seconds = BenchSupport::secondsOf([&] {
                // Joining at once means that all messages are queued before the flush starts, so
                // pushing and draining never overlap. Creating and joining the thread is part of
                // the time, as it is in the baseline.
                std::thread([&] {
                    for (int i = 0; i < MESSAGES; ++i)
                        MultiplayerSession::matchDataCallback_(client->context, message);
                }).join();
                session->flushPendingTasks();
            });
            // Called after the clock has stopped, so the clean-up is not charged to the session,
            // and before the next run, so that callbacks left in the event manager do not pile up
            // from run to run.
            scene.getEventManager()->clearCallbacks();
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::thread([&] {
                    for (int i = 0; i < MESSAGES; ++i) {
                        // Taken anew for each push, so the baseline pays for one lock per message
                        // and not one per batch.
                        const std::lock_guard lock(mutex);
                        // Captures the text by value, so each queued callable carries its own
                        // copy, as a queued message would need to once its sender's buffer is
                        // gone.
                        deque.push_back([&popped, text] { popped += static_cast<int>(text.size()); });
                    }
                }).join();
                // A unique_lock, because the loop releases and retakes it; the emptiness test runs
                // with the mutex held on every pass.
                std::unique_lock lock(mutex);
                while (!deque.empty()) {
                    // The callable is moved out first because pop_front destroys the element. The
                    // mutex is then released for the call, so a callable never runs under the
                    // lock.
                    auto call = std::move(deque.front());
                    deque.pop_front();
                    lock.unlock();
                    call();
                    lock.lock();
                }
            });
        },
        MESSAGES);
    benchmark::DoNotOptimize(popped);
    session->leave();
}
// Manual time makes the library use the seconds reported for each iteration, which leaves out work
// done between the timed parts.
BENCHMARK(BM_MatchMessagesToScript)->UseManualTime();

}  // namespace
