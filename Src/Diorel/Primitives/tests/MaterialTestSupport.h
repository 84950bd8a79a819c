/*
 * Writes scene data to memory, turns thrown exceptions into strings that can be compared, and
 * swaps the graphics back end for fakes that need no GPU. A backend fixture builds a resolver,
 * hands it to SharedResources and opens a Session on those resources; that order matters, as each
 * step uses the one before. One resolver counts shader compiles, the other hands out buffers kept
 * in ordinary memory and borrows its capabilities from the first. ScriptScene owns a scene and
 * evaluates expressions in it.
 */
#pragma once
// Fixtures of the material tests: scene files written and read back with the project's
// binary writer, and scripts run in a scene's engine.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <duktape.h>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Testing {

// The callback fills the writer and leaves it open: close() here is what puts the output into the
// returned vector.
inline std::vector<char> sceneBytes(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// The message of the BV::Exception the call throws, or "no failure".
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        // Catches std::exception, so a standard library failure is also returned as its text,
        // while a thrown object of an unrelated type passes on to the test.
        return e.what();
    }
    // A fixed text, so a test that expects a message fails readably when nothing is thrown.
    return "no failure";
}

// A compiled variant that remembers what it was compiled from.
struct FakeShader final : Rendering::INativeShader {
    std::string source;
    uint64_t keyHash = 0;
};

// Borrows the counter by raw pointer, so the owner of the counter must outlive every createShader
// call.
struct FakeShaderLibrary final : Rendering::INativeShaderLibrary {
    explicit FakeShaderLibrary(std::shared_ptr<const std::string> source, int* compiles)
        : source(std::move(source)), compiles(compiles) {}
    std::shared_ptr<Rendering::INativeShader> createShader(const Resources::ShaderAcquireArgs& key) override {
        // Counts each call, with no cache in between: two calls with the same key give two shaders
        // and a count of 2. A lookup answered by a cache above this class leaves the count
        // unchanged.
        ++*compiles;
        auto shader = std::make_shared<FakeShader>();
        shader->source = *source;
        shader->keyHash = key.hash;
        return shader;
    }
    std::shared_ptr<const std::string> source;
    int* compiles;
};

// A back end with the OpenGL back end's capabilities and a shader library that compiles
// nothing but counts.
class FakeResolver final : public Resolver {
public:
    // Indexed blending is the one capability a test can switch; the others are fixed.
    FakeResolver(bool indexedBlending = true)
        : caps_("/desktop/glsl120/", {"/diorel/desktop/glsl120/", "/diorel/"}, "glsl", false, false, true, 4,
                indexedBlending, true, 16384) {}
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        // Neither overload makes a native texture, so a test must not rely on one under this back
        // end.
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor&) const override {
        return nullptr;
    }
    // Made with new and not kept here, so the caller has to take ownership.
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_; }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override {
        // Passes the address of the resolver's own counter, so all libraries made by one resolver
        // add to the same total.
        return std::make_shared<FakeShaderLibrary>(source, &compiles);
    }
    // Mutable because the const createPlatformShaderLibrary hands out a writable pointer to it.
    mutable int compiles = 0;

private:
    Rendering::ResolverCaps caps_;
};

// Makes a fake back end current for the fixture's lifetime.
struct FakeBackend {
    explicit FakeBackend(bool indexedBlending = true)
        : resolver(std::make_shared<FakeResolver>(indexedBlending)), resources(resolver), session(resources) {}
    // Members are built in declaration order, each from the one before, and destroyed in reverse,
    // so the session ends before the resources it was opened on. Keep this order.
    std::shared_ptr<FakeResolver> resolver;
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

// A GPU buffer that keeps what was written to it, and a back end that makes them.
struct RecordingBuffer final : Rendering::INativeBuffer {
    void updateData(const void* data, std::size_t offset, std::size_t size, Rendering::DrawUsage) override {
        if (!data) {
            // Null data reserves space: the buffer grows to offset + size if it is smaller and
            // does not shrink. The call counts in grows even if the size was already enough.
            bytes.resize(std::max(bytes.size(), offset + size));
            ++grows;
            return;
        }
        // An empty write stops here, so it does not extend the buffer even when its offset lies
        // past the end.
        if (size == 0)
            return;
        // Writing past the end extends the buffer without counting in grows: 8 bytes at offset 8
        // turn 12 bytes into 16.
        if (offset + size > bytes.size())
            bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
    }
    std::size_t getSize() const override { return bytes.size(); }
    std::vector<uint8_t> bytes;
    int grows = 0;
};

class RecordingResolver final : public Resolver {
public:
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor&) const override {
        return nullptr;
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override {
        return new RecordingBuffer();
    }
    const Rendering::ResolverCaps& getCaps() const override { return caps.getCaps(); }
    // Held for its capabilities alone; getCaps returns a reference into it, valid as long as this
    // resolver lives.
    FakeResolver caps;
};

struct RecordingBackend {
    RecordingBackend() : resources(std::make_shared<RecordingResolver>()), session(resources) {}
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

// The cast is unchecked: pass a non-null buffer that a RecordingResolver made. The reference lasts
// as long as the buffer does.
inline RecordingBuffer& bufferOf(const std::shared_ptr<Rendering::INativeBuffer>& buffer) {
    return *static_cast<RecordingBuffer*>(buffer.get());
}

// Runs script expressions in a scene of the given visibility level.
struct ScriptScene {
    explicit ScriptScene(int32_t level) : scene(makeScene(level)) {}

    // Registers the function as PUBLIC whatever level the scene was made with.
    template <typename F>
    void publish(const std::string& name, F&& function) {
        scene->getScriptManager()->getBinder().addNativeFunction(name, std::forward<F>(function),
                                                                 Infrastructure::VisibilityLevel::PUBLIC);
    }
    // The expression's value as text, or "ERROR: " and the message.
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    std::unique_ptr<Scene> scene;
};

}  // namespace BV::Diorel::Testing
