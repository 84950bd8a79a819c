/*
 * Builds a scene around the delegates a test chooses and records what the multiplayer callbacks
 * report. By default, web requests are kept until the test answers them by index, and games
 * clients come from a factory of scripted ones; Setup can replace either or leave it out. Answers
 * and client events come in on other threads, so a test delivers them first, then calls frame()
 * and reads the log. JoinedSession runs the usual opening on top of this: create the session,
 * answer its token request, run a frame.
 */
#pragma once
// A lens scene whose effect hands out the test's URI host, a cryptography delegate and a
// games client factory, with session options whose callbacks write into one log.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/CryptographyDelegate.h"
#include "Src/Common/GamesClientFactory.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "brandel/brandel-service/app-instances.pb.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSystem.h"
#include "Src/Diorel/Features/Multiplayer/tests/support/ScriptedGamesClient.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/ComplexEffect.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

namespace BV::Diorel::Testing {

// Keeps the requests; the test answers each from a thread of the host's own.
class FakeGamesApi final : public UriDelegate {
public:
    // Only stores the request. Holding the shared pointer keeps the request and its callback alive
    // until a test answers, however much later that is.
    void performRequest(const std::shared_ptr<UriRequest>& request) override {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    void unsubscribe(const std::string&) override {}
    std::string subscribe(const std::shared_ptr<UriRequest>&) override { return {}; }

    // An index not yet requested makes at() throw. A request is not removed when answered, so
    // indexes keep counting from the first request.
    void answer(std::size_t index, uint32_t status, const std::string& body) {
        std::shared_ptr<UriRequest> request;
        {
            // The lock ends before the callback runs. If it were held, a callback that sends the
            // next request would wait for it in performRequest while this method waits for the
            // callback's thread.
            const std::lock_guard lock(mutex);
            request = requests.at(index);
        }
        // The join means the callback has finished when answer() returns, though it ran on a
        // thread other than the test's.
        std::thread([request, status, body] {
            UriResponse response;
            response.code = status;
            response.payload = UriData::copy(body.data(), body.size());
            (*request->callback)(std::move(response));
        }).join();
    }
    std::string body(std::size_t index) {
        const std::lock_guard lock(mutex);
        const auto [data, size] = requests.at(index)->payload.getDataBuffer();
        // A null buffer is turned into an empty string here and never reaches the std::string
        // constructor.
        return data ? std::string(data, size) : std::string();
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return requests.size();
    }

    // Guards requests, which is filled and read from different threads.
    std::mutex mutex;
    std::vector<std::shared_ptr<UriRequest>> requests;
};

// Makes scripted clients (or none, or hands out nothing at all when `empty`).
class ScriptedClientFactory final : public GamesClientFactory {
public:
    // Each client is also kept in made, so the test can drive it after the session has taken it.
    // With makesNothing set the caller gets null and made does not grow.
    std::shared_ptr<quor::games_client::IGamesClient> create() override {
        if (makesNothing)
            return nullptr;
        made.push_back(std::make_shared<ScriptedGamesClient>());
        return made.back();
    }
    std::vector<std::shared_ptr<ScriptedGamesClient>> made;
    bool makesNothing = false;
};

// Holds the games factory weakly, so whoever sets it must keep it alive; after that, or when it
// was never set, callers get an empty pointer.
class FactorySource final : public IEffectDelegateSource {
public:
    std::weak_ptr<VideoCodecFactory> getVideoCodecFactory() const override { return {}; }
    std::weak_ptr<GamesClientFactory> getGamesClientFactory() const override { return factory; }
    std::weak_ptr<GamesClientFactory> factory;
};

// Callbacks made here capture this, so a lens must not be moved and must outlive the options it
// hands out.
struct MultiplayerLens {
    struct Setup {
        // False leaves the delegate out altogether, even if uriDelegate is set.
        bool uri = true;
        bool crypto = true;
        bool games = true;
        // The host's own delegates in place of the fake games API and the scripted clients.
        std::shared_ptr<UriDelegate> uriDelegate{};
        // Unlike uriDelegate, this one wins over its flag: the factory is used even when games is
        // false.
        std::shared_ptr<GamesClientFactory> gamesFactory{};
        // The host's remote assets; none: downloads and uploads fail at once.
        std::shared_ptr<RemoteAssetsDelegate> remoteAssets{};
    };

    MultiplayerLens() : MultiplayerLens(Setup{}) {}
    explicit MultiplayerLens(Setup setup) {
        // The members below have their default values by now, so api, crypto, factory and source
        // can be handed out here.
        EffectDelegates delegates;
        if (setup.uri)
            delegates.uri = setup.uriDelegate ? setup.uriDelegate : api;
        if (setup.crypto)
            delegates.cryptography = crypto;
        delegates.remoteAssets = setup.remoteAssets;
        remoteAssets = setup.remoteAssets;
        if (setup.gamesFactory)
            source->factory = setup.gamesFactory;
        else if (setup.games)
            source->factory = factory;
        // The order is fixed: the effect must exist before the lens context that points to it, and
        // the context before the scene.
        effect = std::make_unique<ComplexEffect>(Testing::withAudioProcessor(delegates), source);
        effect->setAnalyticsManager(&analytics);
        DiorelContext::current()->clearOnLensSwitch();
        auto lens = LensContext::create(effect.get(), folder.path());
        lens->visibility = 0;
        scene = std::make_unique<Scene>(lens);
    }
    // log, logMutex and created are declared after scene and would be destroyed before it.
    // Resetting the scene first lets callbacks fired during its shutdown still write to them.
    ~MultiplayerLens() { scene.reset(); }

    // Searches the scene's systems by type at every call and throws if there is none, so callers
    // need no null check.
    Infrastructure::MultiplayerSystem& system() {
        for (const auto& s : scene->getSystems())
            if (auto* found = dynamic_cast<Infrastructure::MultiplayerSystem*>(s.get()))
                return *found;
        throw std::runtime_error("no multiplayer system");
    }

    // Options whose seven callbacks log "<event>:<arguments>"; the session is logged as "s".
    std::shared_ptr<Infrastructure::DirectMultiplayerSessionOptions> loggingOptions() {
        using namespace Infrastructure;
        // These ids are only defaults; a test may set others before it creates the session, as
        // JoinedSession does with the app instance id and host.
        auto options = DirectMultiplayerSessionOptions::create();
        options->setExperienceId("e1");
        options->setSessionId("s1");
        options->setConnectedCallback(
            SessionCallback::element_type::fromNative([this](const SessionPtr&) { note("connected"); }));
        options->setDisconnectedCallback(SessionTextCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& text) { note("disconnected:" + text); }));
        options->setMessageReceivedCallback(SessionTwoTextCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& from, const std::string& text) {
                note("message:" + from + ":" + text);
            }));
        options->setMessageReceivedBytesCallback(SessionBytesCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& from, const Bytes& bytes) {
                std::string joined;
                // Bytes are written as numbers with commas between them: {0, 255, 7} becomes
                // "0,255,7", and no bytes leave the text empty.
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    joined += (i ? "," : "") + std::to_string(bytes[i]);
                note("bytes:" + from + ":" + joined);
            }));
        options->setUserJoinedSessionCallback(SessionTextCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& user) { note("joined:" + user); }));
        options->setUserLeftSessionCallback(SessionTextCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& user) { note("left:" + user); }));
        options->setErrorCallback(SessionTwoTextCallback::element_type::fromNative(
            [this](const SessionPtr&, const std::string& code, const std::string& message) {
                note("error:" + code + ":" + message);
            }));
        return options;
    }
    // Also stores the session in created, so the test can use the very object the callback
    // received.
    Infrastructure::SessionCallback createdCallback() {
        return Infrastructure::SessionCallback::element_type::fromNative(
            [this](const Infrastructure::SessionPtr& session) {
                note("created");
                created.push_back(session);
            });
    }

    // Locked because a callback may log from another thread while the test takes the log.
    void note(const std::string& line) {
        const std::lock_guard lock(logMutex);
        log.push_back(line);
    }
    // What the callbacks logged since the last call.
    std::vector<std::string> takeLog() {
        const std::lock_guard lock(logMutex);
        // A moved-from vector is valid but its content is unspecified, so it is cleared before it
        // is used again.
        auto out = std::move(log);
        log.clear();
        return out;
    }
    std::string eval(const std::string& source) { return evalScript(*scene, source); }
    // Runs just two parts of a frame, the multiplayer update and then the queued event callbacks;
    // the other systems of the scene are not updated.
    void frame() {
        system().update();
        scene->getEventManager()->runCallbacks();
    }
    // Keeps the multiplayer events and cuts off the 24 characters of the prefix, so
    // "DAV_multiplayer_session_x" is returned as "x". If the prefix changes, the number must
    // change with it.
    std::vector<std::string> analyticsNames() {
        std::vector<std::string> names;
        for (const auto& event : analytics.getLensEventsVector())
            if (event.name.rfind("DAV_multiplayer_session_", 0) == 0)
                names.push_back(event.name.substr(24));
        return names;
    }

    // Takes the full name's last part and returns the value of the first event that matches.
    // "(none)" tells a missing event from one whose value is empty.
    std::string analyticsValue(const std::string& shortName) {
        for (const auto& event : analytics.getLensEventsVector())
            if (event.name == "DAV_multiplayer_session_" + shortName)
                return event.value;
        return "(none)";
    }

    std::shared_ptr<FakeGamesApi> api = std::make_shared<FakeGamesApi>();
    std::shared_ptr<CryptographyDelegate> crypto = std::make_shared<CryptographyDelegate>();
    // Kept for the effect, which holds it weakly.
    std::shared_ptr<RemoteAssetsDelegate> remoteAssets;
    std::shared_ptr<ScriptedClientFactory> factory = std::make_shared<ScriptedClientFactory>();
    std::shared_ptr<FactorySource> source = std::make_shared<FactorySource>();
    // The effect gets this by address, so it is declared ahead of effect and is destroyed after
    // it.
    AnalyticsManager analytics;
    QuorTesting::TempFolder folder;
    // Declared before scene because the scene's lens context points to the effect; members are
    // destroyed in reverse order.
    std::unique_ptr<ComplexEffect> effect;
    std::unique_ptr<Scene> scene;
    // Guards log only. Tests that read log directly do so without it.
    std::mutex logMutex;
    std::vector<std::string> log;
    std::vector<Infrastructure::SessionPtr> created;
};

// The body of a successful auth token answer, ready to pass to FakeGamesApi::answer.
inline std::string tokenAnswer(const std::string& token) {
    brandel::GetAppInstanceAuthTokenResponse response;
    response.set_auth_token(token);
    response.set_expiration_timestamp_msecs(99);
    return response.SerializeAsString();
}

// A session joined through a direct app instance id and an auth token.
struct JoinedSession {
    // Needs a lens with the fake API and the scripted factory, and no request made before: the
    // token request is taken to be request 0 and the client to be the last one made.
    explicit JoinedSession(MultiplayerLens& lens, const std::string& host = "") : lens(lens) {
        options = lens.loggingOptions();
        // With the app instance given directly, no launch is requested, so the first request is
        // already the one for the token.
        options->setAppInstanceId("app-1");
        options->setHost(host);
        lens.system().createSession(options, lens.createdCallback());
        session = lens.system().getSessions().back();
        // Creating the session has also made its client, so it can be picked up before the token
        // is answered.
        client = lens.factory->made.back();
        lens.api->answer(0, 200, tokenAnswer("tok"));
        // The token came in on another thread; this frame lets the session act on it.
        lens.frame();
    }
    // Call this after the session has joined, since the context is the one recorded by joinMatch.
    // The event has been handled by the client's thread when this returns, but script callbacks
    // may still need a frame.
    void fromClient(const std::function<void(void* context)>& event) {
        void* context = client->matchContext;
        ScriptedGamesClient::fromClientThread([&] { event(context); });
    }
    // The list is sent exactly as given, so self is among the presences only if users names it.
    // joinMatch({"me", "ann"}) reports two presences.
    void joinMatch(const std::vector<const char*>& users, const char* self = "me") {
        std::vector<quor::games_client::Presence> presences;
        for (const char* user : users)
            presences.push_back({user, "", ""});
        // match only points into presences and at the callers' strings. That is enough because
        // fromClient waits for the event before they go out of scope.
        const quor::games_client::Match match{"m1", self, presences.data(), static_cast<int32_t>(presences.size())};
        fromClient([&](void* c) { client->joined(c, match); });
    }
    MultiplayerLens& lens;
    std::shared_ptr<Infrastructure::DirectMultiplayerSessionOptions> options;
    Infrastructure::SessionPtr session;
    std::shared_ptr<ScriptedGamesClient> client;
};
}  // namespace BV::Diorel::Testing
