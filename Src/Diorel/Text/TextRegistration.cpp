// Plugs fonts, texts, labels, the text provider, the glyph loader, the script classes of
// glyphs and their mesh builders, the system fonts and the text and label visual handlers
// into the scene in the start-up of every program that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Text/Components/Label.h"
#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Primitives/Glyph.h"
#include "Src/Diorel/Text/Primitives/GlyphMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Text/Primitives/TextureMeshBuilder.h"
#include "Src/Diorel/Text/Rendering/internal/LabelVisualHandler.h"
#include "Src/Diorel/Text/Rendering/internal/TextVisualHandler.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Serialization::ISerializable;
namespace Components = BV::Diorel::Components;
namespace Infrastructure = BV::Diorel::Infrastructure;
namespace Primitives = BV::Diorel::Primitives;
namespace Rendering = BV::Diorel::Rendering;
namespace Resources = BV::Diorel::Resources;

// Runs a fixed list of registrations and returns true at the end; no step's result is tested, so a
// failure would have to surface as an exception. The two vocabularies are built first, ahead of
// the activators that let the factory make those types.
bool registerPlugins() {
    Components::Text::buildVocabulary();
    Resources::TextProvider::buildVocabulary();
    // An activator turns a type name into a new object. It hands back a raw pointer from new, so
    // whoever asks the factory has to take ownership, for instance by wrapping the result in a
    // shared_ptr. A font is built from both the scene and the id.
    BV::Diorel::registerActivator(
        Primitives::Font::typeNameString,
        [](Scene* scene, const BV::uid& id) -> ISerializable* { return new Primitives::Font(scene, id); },
        Primitives::Font::getVisibility());
    // The id is left unnamed because the provider is built from the scene alone: an id given to
    // the factory has no effect here.
    BV::Diorel::registerActivator(
        Resources::TextProvider::typeNameString,
        [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::TextProvider(scene); },
        Resources::TextProvider::getVisibility());
    // Components go the other way round: Text and Label take the id and ignore the scene pointer,
    // so this activator never dereferences it.
    BV::Diorel::registerActivator(
        Components::Text::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Text(id); },
        Components::Text::getVisibility());
    BV::Diorel::registerActivator(
        Components::Label::typeNameString,
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Label(id); },
        Components::Label::getVisibility());

    // The maker receives the scene by reference and builds a loader tied to that scene's address,
    // so a loader belongs to one scene and is not shared between them.
    BV::Diorel::registerSceneSystem("GlyphLoader",
                                    [](Scene& scene) { return std::make_shared<Infrastructure::GlyphLoader>(&scene); });
    // Gives the asset system a way to build fonts by system name. Every call makes a new Font
    // through the constructor that takes a name instead of an id, and returns it as the Asset
    // base.
    Infrastructure::AssetSystem::registerSystemFontMaker(
        [](Scene* scene, const std::string& name) -> std::shared_ptr<Primitives::Asset> {
            return std::make_shared<Primitives::Font>(scene, name);
        });

    // Stores the address of each bindScript under a name without the BV::Diorel prefix; none of
    // them is called directly here.
    BV::Diorel::registerScriptBinding("Infrastructure::GlyphLoader", &Infrastructure::GlyphLoader::bindScript);
    BV::Diorel::registerScriptBinding("Components::Label", &Components::Label::bindScript);
    BV::Diorel::registerScriptBinding("Components::Text", &Components::Text::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::Glyph", &Primitives::Glyph::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::OutlineGlyph", &Primitives::OutlineGlyph::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::BitmapGlyph", &Primitives::BitmapGlyph::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::Font", &Primitives::Font::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::ExtrudedMeshBuilder", &Primitives::ExtrudedMeshBuilder::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::GlyphMeshBuilder", &Primitives::GlyphMeshBuilder::bindScript);
    BV::Diorel::registerScriptBinding("Primitives::TextureMeshBuilder", &Primitives::TextureMeshBuilder::bindScript);
    BV::Diorel::registerScriptBinding("Resources::TextProvider", &Resources::TextProvider::bindScript);

    // Handlers are filed by visual kind, which is also the index used to look them up in
    // Rendering::kVisualHandlers.
    BV::Diorel::registerVisualHandler(Rendering::VisualHandlerType::Label,
                                      Rendering::LabelVisualHandlerRecord::handler());
    BV::Diorel::registerVisualHandler(Rendering::VisualHandlerType::Text, Rendering::TextVisualHandler::handler());
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_diorel_text's initialiser, called by the start-up of every program that links it.
void initialiseSceneText() {
    // Registration comes before the library is reported as initialised, so an exception from it
    // prevents that report.
    registerPlugins();
    libraryInitialised("vistrel_diorel_text");
}

}  // namespace BV::StartUp
