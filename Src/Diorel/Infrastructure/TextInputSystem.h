#pragma once
// A lens script's on-screen keyboard, served by the host: requests to "app://textInput"
// addresses through the host's URI delegate, and the host's reports on the keyboard
// subscription (any thread) handed to the scene's thread, where they become queued calls
// of the script callbacks of the active options.

#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class UriDelegate;
}
namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class TextInputSystem final : public ScriptObject,
                              public ISceneSystem,
                              public std::enable_shared_from_this<TextInputSystem> {
public:
    enum class KeyboardType : uint8_t { Text = 0, Num = 1, Phone = 2, Url = 3 };
    enum class ReturnKeyType : uint8_t { Done = 0, Go = 1, Next = 2, Return = 3, Search = 4, Send = 5 };

    // What a script fills before it asks for a keyboard; the system keeps its own copy.
    class KeyboardOptions {
    public:
        using TextChanged = Events::JSStateCallback<Events::EmptyArgNames, void, std::string, glm::vec2>;
        using ReturnKeyPressed = Events::JSStateCallback<Events::EmptyArgNames, void>;
        using KeyboardStateChanged = Events::JSStateCallback<Events::EmptyArgNames, void, bool>;
        using Error = Events::JSStateCallback<Events::EmptyArgNames, void, int32_t, std::string>;

        KeyboardOptions() = default;
        KeyboardOptions(const KeyboardOptions&) = default;
        KeyboardOptions& operator=(const KeyboardOptions&) = default;
        KeyboardOptions(KeyboardOptions&&) noexcept = default;
        KeyboardOptions& operator=(KeyboardOptions&&) noexcept = default;

        const std::string& getInitialText() const { return initialText_; }
        void setInitialText(const std::string& text) { initialText_ = text; }
        glm::vec2 getInitialSelectedRange() const { return initialSelectedRange_; }
        void setInitialSelectedRange(glm::vec2 range) { initialSelectedRange_ = range; }
        KeyboardType getKeyboardType() const { return keyboardType_; }
        void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
        ReturnKeyType getReturnKeyType() const { return returnKeyType_; }
        void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
        std::shared_ptr<TextChanged> getOnTextChanged() const { return onTextChanged_; }
        void setOnTextChanged(std::shared_ptr<TextChanged> callback) { onTextChanged_ = std::move(callback); }
        std::shared_ptr<ReturnKeyPressed> getOnReturnKeyPressed() const { return onReturnKeyPressed_; }
        void setOnReturnKeyPressed(std::shared_ptr<ReturnKeyPressed> callback) {
            onReturnKeyPressed_ = std::move(callback);
        }
        std::shared_ptr<KeyboardStateChanged> getOnKeyboardStateChanged() const { return onKeyboardStateChanged_; }
        void setOnKeyboardStateChanged(std::shared_ptr<KeyboardStateChanged> callback) {
            onKeyboardStateChanged_ = std::move(callback);
        }
        std::shared_ptr<Error> getOnError() const { return onError_; }
        void setOnError(std::shared_ptr<Error> callback) { onError_ = std::move(callback); }

    private:
        std::string initialText_;
        glm::vec2 initialSelectedRange_{-1.0f, -1.0f};
        KeyboardType keyboardType_ = KeyboardType::Text;
        ReturnKeyType returnKeyType_ = ReturnKeyType::Done;
        std::shared_ptr<TextChanged> onTextChanged_;
        std::shared_ptr<ReturnKeyPressed> onReturnKeyPressed_;
        std::shared_ptr<KeyboardStateChanged> onKeyboardStateChanged_;
        std::shared_ptr<Error> onError_;
    };

    static constexpr std::string_view URI_BASE = "app://textInput";
    inline static const std::string REQUEST_KEYBOARD_URI = std::string(URI_BASE) + "/requestKeyboard";
    inline static const std::string DISMISS_KEYBOARD_URI = std::string(URI_BASE) + "/dismissKeyboard";
    inline static const std::string SELECTED_RANGE_URI = std::string(URI_BASE) + "/selectedTextRange";

    explicit TextInputSystem(Scene* scene);
    ~TextInputSystem() override;
    std::string_view systemName() const override { return "TextInputSystem"; }
    void sceneTurnedOff() override { reset(); }
    bool isOfType(std::string_view name) const override { return name == "TextInputSystem" || name == "ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }

    // Nothing while a keyboard is requested. A type without a host name throws
    // BV::Exception "Unknown keyboard type N" / "Unknown return key type N".
    void requestKeyboard(const KeyboardOptions& options);
    void dismissKeyboard();
    // Nothing while no keyboard is requested.
    void setSelectedTextRange(glm::vec2 range);
    void setEditingPosition(int32_t position) {
        setSelectedTextRange({static_cast<float>(position), static_cast<float>(position)});
    }
    // Ends the subscription and goes back to default options.
    void reset();
    // Any thread: the report is handled on the scene's thread.
    UriCallbackFn makeRequestKeyboardUriCallback();

    static void bindScript(Scripting::Binder& binder);

private:
    void handleReport(uint32_t code, const std::string& message, const std::string& body);
    // Null (after logging and resetting) when the host set none or it is gone.
    std::shared_ptr<UriDelegate> delegateOrReset();

    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> callbackHolder_;
    std::string subscriptionId_;
    KeyboardOptions options_;
};

}  // namespace BV::Diorel::Infrastructure
