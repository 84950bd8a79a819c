/*
 * Supplies the default behaviour of pipeline stages and resolves string paths to objects. The
 * calls that take a context forward to simpler ones, initialize to prepare and process to execute,
 * so a stage overrides the longer form only when it needs the context. Settings are kept as
 * attached properties, not as fields. The loader and temporary directory accessors are static and
 * take an Object, which lets findObjectByPath pick up the loader attached to the context.
 */
#include "Src/BrevantTracking/Processing/PipelineStage.h"

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

using Detail::makeAttachedProperty;

AttachedProperty const PipelineStage::ConcurrentProperty =
    makeAttachedProperty<PipelineStage, bool>("Concurrent", PropertyFlags::ORDINARY, false);
// Declared without a default value, unlike the other three properties here.
AttachedProperty const PipelineStage::DependencyProperty =
    makeAttachedProperty<PipelineStage, String>("Dependency", PropertyFlags::ORDINARY);
AttachedProperty const PipelineStage::ResourceLoaderProperty =
    makeAttachedProperty<PipelineStage, ResourceLoader>("ResourceLoader", PropertyFlags::ORDINARY, None{});
AttachedProperty const PipelineStage::TemporaryDirProperty =
    makeAttachedProperty<PipelineStage, String>("TemporaryDir", PropertyFlags::ORDINARY, "/tmp/");

PipelineContext::PipelineContext() { Detail::ObjectDetails::setClass<PipelineContext>(*this); }

ResourceLoader::ResourceLoader() { Detail::ObjectDetails::setClass<ResourceLoader>(*this); }
Object ResourceLoader::loadResourceFromFile(String const&) const { return Object(None{}); }

PipelineStage::PipelineStage() { Detail::ObjectDetails::setClass<PipelineStage>(*this); }
bool PipelineStage::prepare() { return true; }
bool PipelineStage::initialize(PipelineContext&) { return prepare(); }
void PipelineStage::deinitialize() {}
// A stage that overrides neither execute nor process initializes successfully but reports failure
// on each frame.
bool PipelineStage::execute(Frame&) { return false; }
bool PipelineStage::process(Frame& frame, PipelineContext&) { return execute(frame); }

namespace {
// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
constexpr std::string_view FRAME_PREFIX = "Frame.";
constexpr std::string_view CONTEXT_PREFIX = "Context.";
}  // namespace

Object PipelineStage::findObjectByPath(Frame const& frame, PipelineContext const& context, String const& path) {
    if (path.isNone() || path.empty())
        return Object(None{});
    std::string_view text = path.view();
    if (!frame.isNone() && startsWith(text, FRAME_PREFIX)) {
        Object found = ObjectHelper::traverseGetValue(frame, text.substr(FRAME_PREFIX.size()));
        // A miss is not final: "Frame.face" looks up "face" on the frame, and when that is none
        // the whole path, prefix included, goes on to the loader or the file.
        if (!found.isNone())
            return found;
    }
    if (!context.isNone()) {
        if (startsWith(text, CONTEXT_PREFIX)) {
            Object found = ObjectHelper::traverseGetValue(context, text.substr(CONTEXT_PREFIX.size()));
            if (!found.isNone())
                return found;
        }
        // An attached loader has the last word. Its none result is returned as it is, and the file
        // is read only when the context is none or has no loader.
        if (hasResourceLoader(context)) {
            Polymorphic<ResourceLoader> loader(getResourceLoaderPtr(context));
            return loader->loadResourceFromFile(path);
        }
    }
    return ObjectHelper::deserializeFile(path);
}

bool PipelineStage::setObjectByPath(Frame& frame, PipelineContext& context, String const& path, Object const& value) {
    std::string_view text = path.view();
    // Unlike the lookup there is no fallback. With a none frame, a "Frame." path cannot match the
    // second prefix either, so the call returns false and stores nothing.
    if (!frame.isNone() && startsWith(text, FRAME_PREFIX)) {
        ObjectHelper::traverseSetValue(frame, text.substr(FRAME_PREFIX.size()), value);
        return true;
    }
    if (!context.isNone() && startsWith(text, CONTEXT_PREFIX)) {
        ObjectHelper::traverseSetValue(context, text.substr(CONTEXT_PREFIX.size()), value);
        return true;
    }
    return false;
}

bool PipelineStage::getConcurrent() const { return Detail::readValue<bool>(*this, ConcurrentProperty); }
void PipelineStage::setConcurrent(bool value) { Detail::writeValue(*this, ConcurrentProperty, value); }
String PipelineStage::getDependency() const { return Detail::readValue<String>(*this, DependencyProperty); }
void PipelineStage::setDependency(String const& value) { Detail::writeValue(*this, DependencyProperty, value); }
bool PipelineStage::hasResourceLoader(Object const& object) { return object.hasAttached(ResourceLoaderProperty); }
ResourceLoader PipelineStage::getResourceLoaderPtr(Object const& object) {
    // Gives a none handle, not a default-constructed loader, so callers can test the result with
    // isNone.
    if (!hasResourceLoader(object))
        return ResourceLoader(None{});
    return object_cast<ResourceLoader>(Detail::readValue<ResourceLoader>(object, ResourceLoaderProperty));
}
void PipelineStage::setResourceLoader(Object& object, ResourceLoader const& loader) {
    Detail::writeValue(object, ResourceLoaderProperty, loader);
}
String PipelineStage::getTemporaryDir(Object const& object) {
    return Detail::readValue<String>(object, TemporaryDirProperty);
}
void PipelineStage::setTemporaryDir(Object& object, String const& path) {
    Detail::writeValue(object, TemporaryDirProperty, path);
}

}  // namespace BV
