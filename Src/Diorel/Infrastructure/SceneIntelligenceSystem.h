#pragma once
// Two host services for lens scripts, carried as URI requests to the host's delegate:
// scene scans ("app://scan/start" / "app://scan/stop"), answered with lens-context texts
// until stopped, and downloads of files from allowed web origins ("app://file/download"),
// answered with a local path that becomes an image or a looping video texture. Answers
// arrive on any thread and are handed to the scene's thread before anything else happens.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

namespace SceneIntelligenceConstants {
constexpr std::int32_t SCAN_REQUEST_KIND = 4;
constexpr std::int32_t DOWNLOAD_REQUEST_KIND = 1;
constexpr std::int32_t DEFAULT_TEXTURE_TIMEOUT_SECONDS = 60;
}  // namespace SceneIntelligenceConstants

class SceneIntelligenceSystem final : public ScriptObject,
                                      public ISceneSystem,
                                      public std::enable_shared_from_this<SceneIntelligenceSystem> {
public:
    // (text) for contexts and errors, (texture) for downloads.
    using LensContextCallback = Events::ScriptFunction;
    using TextureCallback = Events::ScriptFunction;

    explicit SceneIntelligenceSystem(Scene* scene);
    // Stops a started scan.
    ~SceneIntelligenceSystem() override;
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "SceneIntelligenceSystem";
    }
    std::string toString() const override { return "SceneIntelligenceSystem"; }
    std::string_view systemName() const override { return "SceneIntelligenceSystem"; }

    // Subscribes with the contexts (percent-encoded into the query); a later start
    // redirects every scan answer to its callbacks.
    void start(const std::vector<std::string>& contexts, const LensContextCallback& onContext,
               const LensContextCallback& onError);
    void startWithDefaultContext(const LensContextCallback& onContext, const LensContextCallback& onError);
    void stop();
    bool isStarted() const { return started_; }
    // "Attempt to access unauthorized URL: <url>" outside the allowed origins.
    void requestTexture(const std::string& url, const TextureCallback& onTexture, const LensContextCallback& onError);
    std::int32_t getTextureRequestTimeoutSeconds() const { return textureRequestTimeoutSeconds_; }
    void setTextureRequestTimeoutSeconds(std::int32_t seconds) { textureRequestTimeoutSeconds_ = seconds; }

    static bool isAllowedUrl(std::string_view url);
    // "?contexts=a,b", "?contexts=giphy" for none.
    static std::string contextsQuery(const std::vector<std::string>& contexts);
    std::size_t pendingTextureCallbackCount() const { return textureCallbacks_.size() + textureErrorCallbacks_.size(); }

    static void bindScript(Scripting::Binder& binder);

    // Hands the request to the host's URI delegate; without a live one logs
    // "No UriDelegate set or delegate deallocated".
    void performRequest(const std::shared_ptr<UriRequest>& request);
    // Keeps the pair as the scan's callbacks and returns the handler of the scan's answers,
    // which reads the callbacks held when each answer arrives.
    UriCallbackFn getContextUriCallback(const LensContextCallback& onContext, const LensContextCallback& onError);
    // Holds the pair until the download's one answer has been handled and returns that
    // answer's handler, which keeps only weak references to them.
    UriCallbackFn getTextureUriCallback(const TextureCallback& onTexture, const LensContextCallback& onError);

private:
    std::shared_ptr<UriDelegate> delegate() const;
    // The scene's thread.
    void handleTexture(const TextureCallback& onTexture, const LensContextCallback& onError,
                       const UriResponse& response);

    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> callbackHolder_;
    std::set<TextureCallback> textureCallbacks_;
    std::set<LensContextCallback> textureErrorCallbacks_;
    LensContextCallback contextCallback_;
    LensContextCallback errorCallback_;
    bool started_ = false;
    std::int32_t textureRequestTimeoutSeconds_ = SceneIntelligenceConstants::DEFAULT_TEXTURE_TIMEOUT_SECONDS;
};

}  // namespace BV::Diorel::Infrastructure
