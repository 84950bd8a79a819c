/*
 * Checks the requests that the client-interface system sends to the host for gallery saves and
 * message recipients. RequestLens opens a lens whose URI delegate stores every request, so a test
 * calls the system and then compares the stored address, method and JSON body. Refused input is
 * checked twice, by the error text and by a request count that has not grown. The native calls
 * pass null for both callbacks, as only the outgoing side is examined.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::FakeUriHost;
using BV::Diorel::Testing::StoreLens;
using Infrastructure::ClientInterfaceSystem;
using Json = nlohmann::json;

namespace {

// The host must be declared above lens, because delegates() reads it while lens is being
// initialised; the back end also has to exist before the lens opens.
struct RequestLens {
    RequestLens() : lens(delegates()) { lens.open(); }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.uri = host;
        return d;
    }
    ClientInterfaceSystem& system() { return *lens.scene->getSystem<Infrastructure::ClientInterfaceSystem>(); }
    // A lens image file written by the engine's image writer, as a file texture.
    std::shared_ptr<Primitives::Texture> fileTexture(const std::string& name, int width, int height) {
        // The file is written into the lens folder before the texture is made, since the texture
        // refers to it by name only. The check on saving is not a fatal one because fatal
        // assertions cannot be used in a function that returns a value.
        BV::ImageObjC image(width, height, BV::ColorSpace::RGBA, true);
        EXPECT_TRUE(image.saveToFile(lens.folder.path() + "/" + name, BV::CompressionQuality::MaximumQuality));
        return std::make_shared<Primitives::Texture>(lens.scene.get(), name, 0);
    }
    // Throws on a body that is not JSON, which fails the test at that point.
    Json body(std::size_t index) const { return Json::parse(host->body(index)); }

    Testing::NoGpuBackend backend;  // file textures load through the shared resources
    std::shared_ptr<FakeUriHost> host = std::make_shared<FakeUriHost>();
    StoreLens lens;
};

std::shared_ptr<Infrastructure::VelmoUser> user(const std::string& id) {
    return std::make_shared<Infrastructure::VelmoUser>(id, "name-" + id, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt);
}

TEST(GallerySave, PostsTheFileOfAFileTextureAndKeepsItOnDisk) {
    RequestLens lens;
    auto texture = lens.fileTexture("photo.png", 6, 4);
    auto provider = std::dynamic_pointer_cast<Resources::FileTextureProvider>(texture->getProvider());
    ASSERT_NE(provider, nullptr);
    provider->setOwnsFile(true);  // as a texture made by saving a frame
    // Taken from the provider, so the expected JSON holds the full path and not the lens-relative
    // name "photo.png".
    const std::string path = provider->getFileInfo().getFullPath();

    lens.system().saveTextureToGallery(texture, ClientInterfaceSystem::GalleryType::UserPreference, nullptr, nullptr);
    // The raw value 1 is a gallery type other than UserPreference. Its body leaves the
    // gallery_type key out altogether, as the second comparison shows.
    lens.system().saveTextureToGallery(texture, static_cast<ClientInterfaceSystem::GalleryType>(1), nullptr, nullptr);
    ASSERT_EQ(lens.host->requests.size(), 2u);
    for (const auto& request : lens.host->requests) {
        EXPECT_EQ(request->uri, "app://keepbox/save");
        EXPECT_EQ(request->method, "POST");
    }
    EXPECT_EQ(
        lens.body(0),
        (Json{{"path", path}, {"gallery_type", "preference"}, {"width", 6}, {"height", 4}, {"content_type", "image"}}));
    EXPECT_EQ(lens.body(1), (Json{{"path", path}, {"width", 6}, {"height", 4}, {"content_type", "image"}}));
    // Saving clears the flag set above: the host was given only a path, so the file must not
    // depend on the texture's lifetime.
    EXPECT_FALSE(provider->ownsFile());

    // A file name that is no UTF-8 still makes its request, the bad byte replaced.
    auto odd = lens.fileTexture("ph\xff.png", 2, 2);
    lens.system().saveTextureToGallery(odd, ClientInterfaceSystem::GalleryType::UserPreference, nullptr, nullptr);
    ASSERT_EQ(lens.host->requests.size(), 3u);
    const std::string sent = lens.body(2)["path"].get<std::string>();
    // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, which is the three bytes EF BF
    // BD, so the path sent differs from the name on disk.
    EXPECT_NE(sent.find("ph\xef\xbf\xbd.png"), std::string::npos) << sent;
}

TEST(GallerySave, RefusesTexturesWithoutAFileAndSendsNothing) {
    RequestLens lens;
    struct Case {
        const char* name;
        std::shared_ptr<Primitives::Texture> texture;
        const char* message;
    } cases[] = {
        {"null", nullptr, "Cannot save null texture to Keepbox"},
        {"no provider", std::make_shared<Primitives::Texture>(lens.lens.scene.get()),
         "Can only save file backed Texture to Keepbox, use Texture.saveFrameToFile to convert any Texture to a "
         "file backed Texture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            lens.system().saveTextureToGallery(c.texture, ClientInterfaceSystem::GalleryType::UserPreference, nullptr,
                                               nullptr);
            // Reached only when the call did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE();
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(lens.host->requests.empty());
}

TEST(MessageRecipients, PostsTheUserIdsInOrder) {
    RequestLens lens;
    // The ids are given in descending order, so a body sorted by id would not match.
    lens.system().setMessageRecipients({*user("u2"), *user("u1")}, nullptr, nullptr);
    // An empty list still sends a request, with an empty array as its body's userIds.
    lens.system().setMessageRecipients({}, nullptr, nullptr);
    ASSERT_EQ(lens.host->requests.size(), 2u);
    EXPECT_EQ(lens.host->requests[0]->uri, "app://quorActionSystem/setFriendRecipients");
    EXPECT_EQ(lens.host->requests[0]->method, "POST");
    EXPECT_EQ(lens.body(0), (Json{{"userIds", {"u2", "u1"}}}));
    // Json::array() is spelled out because bare braces would make a JSON null.
    EXPECT_EQ(lens.body(1), (Json{{"userIds", Json::array()}}));

    // A script's array may hold null: refused before anything is sent.
    EXPECT_EQ(lens.lens.run("try { clientInterfaceSystem.setMessageRecipients([null], function () {}, function () {});"
                            " return 'sent'; } catch (e) { return e.message; }"),
              "setMessageRecipients: a user is null");
    // The count is still that of the two native calls, so the null entry was found before any
    // request was built for the host.
    EXPECT_EQ(lens.host->requests.size(), 2u);
}

}  // namespace
