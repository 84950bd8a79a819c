/*
 * Supplies the settings of an object tracking model from one of two sources: a JSON config in the
 * model's folder or the values saved in the scene file. Both end in one Options record, whose
 * isDataReady flag tells whether the JSON still has to be read. The getters and write call
 * readIfDataNotReady first, so parsing can happen on first use and its exceptions surface there.
 * Both readers fill a separate Options and assign it at the end, so refused input leaves the
 * earlier options in place.
 */
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Diorel/Primitives/GuidedFilterParams.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// Names in the scene record. The JSON reader spells its own names as literals, so renaming one
// here changes the scene format alone.
constexpr Serialization::Key OPTIONS("options");
constexpr Serialization::Key IS_DATA_READY("is_data_ready");
constexpr Serialization::Key MAX_OBJECTS("max_number_of_objects_to_track");
constexpr Serialization::Key EVENT_LABELS("event_labels");
constexpr Serialization::Key LABELS("labels");
constexpr Serialization::Key LANDMARK_LABELS("landmark_labels");
constexpr Serialization::Key ROTATION_LABELS("rotation_labels");
constexpr Serialization::Key GUIDED_FILTER("guided_filter");
constexpr Serialization::Key MIN_WIDTH("min_processing_width");
constexpr Serialization::Key MIN_HEIGHT("min_processing_height");
constexpr Serialization::Key OUTPUT_WIDTH("output_texture_width");
constexpr Serialization::Key OUTPUT_HEIGHT("output_texture_height");
constexpr Serialization::Key EPSILON_SQ("epsilon_sq");
constexpr Serialization::Key MASK_TYPE("mask_processing_type");
constexpr Serialization::Key MASK_MULTIPLIER("mask_processing_multiplier");
constexpr Serialization::Key ANDROID_CLASS("min_android_device_class");
constexpr Serialization::Key IOS_CLASS("min_ios_device_class");
constexpr Serialization::Key OTHER_CLASS("min_other_device_class");
}  // namespace Keys

namespace Limits {
// Processing and output sizes the guided filter can allocate textures for.
constexpr int32_t MIN_SIZE = 1;
constexpr int32_t MAX_SIZE = 4096;
}  // namespace Limits

[[noreturn]] void invalid(const std::string& reason) { throw Exception("Invalid object tracking config: " + reason); }

// A fresh record with the asset's defaults, enabled.
std::shared_ptr<Rendering::GuidedFilterParams> newGuidedFilter() {
    auto params = std::make_shared<Rendering::GuidedFilterParams>();
    params->enabled = true;
    params->minProcessingWidth = 128;
    params->minProcessingHeight = 128;
    params->outputTextureWidth = 256;
    params->outputTextureHeight = 256;
    params->epsilonSq = 0.0075f;
    params->maskProcessingType = 0;
    params->maskProcessingMultiplier = 1.0f;
    params->minAndroidDeviceClass = 2;
    params->minIosDeviceClass = 2;
    params->minOtherDeviceClass = 1;
    return params;
}

// Sizes the filter would allocate and an epsilon it divides by are refused here rather
// than handed to the renderer.
void checkGuidedFilter(const Rendering::GuidedFilterParams& params) {
    // Both the JSON and the scene reader pass through here, and the first size out of range
    // decides the message: 0 and 4097 are refused, 1 and 4096 pass.
    for (auto [name, value] : {std::pair{"min_processing_width", params.minProcessingWidth},
                               std::pair{"min_processing_height", params.minProcessingHeight},
                               std::pair{"output_texture_width", params.outputTextureWidth},
                               std::pair{"output_texture_height", params.outputTextureHeight}})
        if (value < Limits::MIN_SIZE || value > Limits::MAX_SIZE)
            invalid(std::string(name) + " must lie in 1..4096");
    // The negated test also refuses NaN, which a plain "<= 0" test would let through.
    if (!(params.epsilonSq > 0.0f))
        invalid("epsilon_sq must be positive");
}

// The JSON checks the configuration format is defined by: present and a number, an array
// of strings, an object.
namespace Json {
// A missing key and a value of the wrong type give the same answer, so an optional number written
// as a string counts as absent.
bool hasNumber(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_number();
}
bool hasObject(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_object();
}
int32_t truncated(const nlohmann::json& object, const char* key) {
    const double value = object.at(key).get<double>();
    // Casting a double outside the range of int32_t is undefined behaviour, so the size is tested
    // first. NaN fails the comparison and is refused too, as is exactly -2147483648, while
    // 2147483647.5 passes and becomes 2147483647.
    if (!(std::fabs(value) < 2147483648.0))
        invalid(std::string(key) + " is out of range");
    return static_cast<int32_t>(value);
}
int32_t requiredInt(const nlohmann::json& object, const char* key) {
    if (!hasNumber(object, key))
        invalid(std::string(key) + " must be a number");
    return truncated(object, key);
}
float requiredFloat(const nlohmann::json& object, const char* key) {
    if (!hasNumber(object, key))
        invalid(std::string(key) + " must be a number");
    return static_cast<float>(object.at(key).get<double>());
}
std::vector<std::string> stringArray(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        invalid(std::string(key) + " must be an array of strings");
    std::vector<std::string> texts;
    for (const auto& element : *found) {
        if (!element.is_string())
            invalid(std::string(key) + " must be an array of strings");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}
// Only the three exact lower-case words are recognised. Anything else, a missing key or a number
// included, gives -1 instead of an error, and guidedFilterFrom stores that -1 over the defaults of
// newGuidedFilter.
int32_t deviceClass(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return -1;
    const auto& text = found->get_ref<const std::string&>();
    if (text == "low")
        return 1;
    if (text == "mid")
        return 2;
    if (text == "high")
        return 3;
    return -1;
}
}  // namespace Json

std::shared_ptr<Rendering::GuidedFilterParams> guidedFilterFrom(const nlohmann::json& filter) {
    auto params = newGuidedFilter();
    params->minProcessingWidth = Json::requiredInt(filter, "min_processing_width");
    params->minProcessingHeight = Json::requiredInt(filter, "min_processing_height");
    params->outputTextureWidth = Json::requiredInt(filter, "output_texture_width");
    params->outputTextureHeight = Json::requiredInt(filter, "output_texture_height");
    params->epsilonSq = Json::requiredFloat(filter, "epsilon_sq");
    auto type = filter.find("mask_processing_type");
    if (type == filter.end() || !type->is_string())
        invalid("mask_processing_type must be a string");
    const auto& typeName = type->get_ref<const std::string&>();
    // An unknown name silently becomes 0, whereas a missing or non-string type was refused above.
    // So "scale" gives 3 but "Scale" gives 0.
    params->maskProcessingType = typeName == "smooth"           ? 1
                                 : typeName == "multiplication" ? 2
                                 : typeName == "scale"          ? 3
                                                                : 0;
    // Only type 3 requires the multiplier; for the other types one in the file is ignored and the
    // default 1.0 stays.
    if (params->maskProcessingType == 3)
        params->maskProcessingMultiplier = Json::requiredFloat(filter, "mask_processing_multiplier");
    params->minAndroidDeviceClass = Json::deviceClass(filter, "min_android_device_class");
    params->minIosDeviceClass = Json::deviceClass(filter, "min_ios_device_class");
    params->minOtherDeviceClass = Json::deviceClass(filter, "min_other_device_class");
    checkGuidedFilter(*params);
    return params;
}
}  // namespace

void ObjectTrackingAsset::Options::tryRead(const std::string& configFolder) {
    const std::string text = FileUtils::readFileToString(configFolder + "/" + CONFIG_FILE_NAME);
    // The false argument turns parse exceptions off: bad syntax yields a discarded value, which is
    // then reported as the same exception type as the other config errors.
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded())
        invalid("not valid JSON");
    if (!config.is_object())
        invalid("not a JSON object");
    // Everything is read aside first, so an invalid file changes nothing.
    Options next = *this;
    // A missing or non-numeric count is no error: the copy keeps the number it had, so a second
    // read may carry over the first one's. The four label arrays have no such fallback and must be
    // present, though they may be empty.
    if (Json::hasNumber(config, "max_number_of_objects_to_track"))
        next.maxNumberOfObjectsToTrack = Json::truncated(config, "max_number_of_objects_to_track");
    next.eventLabels = Json::stringArray(config, "event_labels");
    next.objectLabels = Json::stringArray(config, "labels");
    next.landmarkLabels = Json::stringArray(config, "landmark_labels");
    next.rotationLabels = Json::stringArray(config, "rotation_labels");
    // Without this reset the copy would keep the filter of an earlier config when the new one has
    // none.
    next.guidedFilterParams.reset();
    if (Json::hasObject(config, "guided_filter"))
        next.guidedFilterParams = guidedFilterFrom(config.at("guided_filter"));
    // Reached only after every check has passed. When an exception leaves earlier, the flag stays
    // as it was, so a getter that found it false tries the file again next time.
    next.isDataReady = true;
    *this = std::move(next);
}

bool ObjectTrackingAsset::Options::readIfDataNotReady() {
    if (isDataReady)
        return true;
    if (folder.empty())
        return false;
    tryRead(folder);
    return isDataReady;
}

ObjectTrackingAsset::ObjectTrackingAsset(Scene* scene, const BV::uid& id,
                                         std::shared_ptr<Resources::BinFileProvider> provider)
    : BinAsset(scene, id, std::move(provider)) {
    updateModelPath();
}

// When acquire yields no file, the folder found earlier stays.
void ObjectTrackingAsset::updateModelPath() {
    if (auto file = acquire())
        options_.folder = file->getFileName();
}

void ObjectTrackingAsset::refreshConfig() {
    updateModelPath();
    // Clearing the flag keeps the old values. With no folder known the getters go on returning
    // them; with an invalid file tryRead throws here, and the next getter tries again.
    options_.isDataReady = false;
    if (!options_.folder.empty())
        options_.tryRead(options_.folder);
}

// Like the getters below, this may read and parse the config on its first call, so it can throw,
// and it can change options_ despite being const.
int32_t ObjectTrackingAsset::getMaxNumberOfObjectsToTrack() const {
    options_.readIfDataNotReady();
    return options_.maxNumberOfObjectsToTrack;
}

// The returned reference looks into options_: a later refreshConfig or read changes its contents
// and invalidates iterators into it, so a caller that needs a lasting list must copy it.
const std::vector<std::string>& ObjectTrackingAsset::getObjectLabels() const {
    options_.readIfDataNotReady();
    return options_.objectLabels;
}

const std::vector<std::string>& ObjectTrackingAsset::getEventLabels() const {
    options_.readIfDataNotReady();
    return options_.eventLabels;
}

const std::vector<std::string>& ObjectTrackingAsset::getLandmarkLabels() const {
    options_.readIfDataNotReady();
    return options_.landmarkLabels;
}

const std::vector<std::string>& ObjectTrackingAsset::getRotationLabels() const {
    options_.readIfDataNotReady();
    return options_.rotationLabels;
}

// Null means that the settings hold no guided filter. The record is shared with this asset, so
// changes made through the pointer are what write saves; refreshConfig puts a new record in its
// place instead of editing this one.
std::shared_ptr<Rendering::GuidedFilterParams> ObjectTrackingAsset::getGuidedFilterParams() const {
    options_.readIfDataNotReady();
    return options_.guidedFilterParams;
}

void ObjectTrackingAsset::read(Serialization::IDeserializationContext* context) {
    BinAsset::read(context);
    Options next = options_;
    context->begin(Keys::OPTIONS);
    // A stored true makes the getters use the saved values without parsing the JSON, until
    // refreshConfig clears the flag. A stored false lets the first getter replace them once a
    // folder is known.
    next.isDataReady = context->readBool(Keys::IS_DATA_READY);
    next.maxNumberOfObjectsToTrack = context->readInt32(Keys::MAX_OBJECTS, next.maxNumberOfObjectsToTrack);
    next.eventLabels = context->readStringVec(Keys::EVENT_LABELS);
    next.objectLabels = context->readStringVec(Keys::LABELS);
    next.landmarkLabels = context->readStringVec(Keys::LANDMARK_LABELS);
    next.rotationLabels = context->readStringVec(Keys::ROTATION_LABELS);
    next.guidedFilterParams.reset();
    if (context->hasValue(Keys::GUIDED_FILTER)) {
        // The enabled flag is not stored: the presence of the record means that the filter is on,
        // and newGuidedFilter sets the flag.
        auto params = newGuidedFilter();
        context->begin(Keys::GUIDED_FILTER);
        params->minProcessingWidth = context->readInt32(Keys::MIN_WIDTH);
        params->minProcessingHeight = context->readInt32(Keys::MIN_HEIGHT);
        params->outputTextureWidth = context->readInt32(Keys::OUTPUT_WIDTH);
        params->outputTextureHeight = context->readInt32(Keys::OUTPUT_HEIGHT);
        params->epsilonSq = context->readFloat(Keys::EPSILON_SQ);
        params->maskProcessingType = context->readInt32(Keys::MASK_TYPE);
        params->maskProcessingMultiplier = context->readFloat(Keys::MASK_MULTIPLIER);
        params->minAndroidDeviceClass = context->readInt32(Keys::ANDROID_CLASS);
        params->minIosDeviceClass = context->readInt32(Keys::IOS_CLASS);
        params->minOtherDeviceClass = context->readInt32(Keys::OTHER_CLASS);
        context->end();
        checkGuidedFilter(*params);
        next.guidedFilterParams = std::move(params);
    }
    context->end();
    options_ = std::move(next);
    // The folder is not part of the scene record, so it is looked up again after the base class
    // has been read.
    updateModelPath();
}

void ObjectTrackingAsset::write(Serialization::ISerializationContext* context) {
    BinAsset::write(context);
    // Settings still waiting in the JSON are pulled in first, so that the scene file carries them.
    // With no folder known, the current values go out with a false flag. An invalid config throws
    // here, after the base part has been written.
    options_.readIfDataNotReady();
    context->begin(Keys::OPTIONS);
    context->writeBool(Keys::IS_DATA_READY, options_.isDataReady);
    context->writeInt32(Keys::MAX_OBJECTS, options_.maxNumberOfObjectsToTrack);
    context->writeStringVec(Keys::EVENT_LABELS, options_.eventLabels);
    context->writeStringVec(Keys::LABELS, options_.objectLabels);
    context->writeStringVec(Keys::LANDMARK_LABELS, options_.landmarkLabels);
    context->writeStringVec(Keys::ROTATION_LABELS, options_.rotationLabels);
    // A disabled filter is left out and so comes back as null, not as a record with enabled off.
    if (const auto& params = options_.guidedFilterParams; params && params->enabled) {
        context->begin(Keys::GUIDED_FILTER);
        context->writeInt32(Keys::MIN_WIDTH, params->minProcessingWidth);
        context->writeInt32(Keys::MIN_HEIGHT, params->minProcessingHeight);
        context->writeInt32(Keys::OUTPUT_WIDTH, params->outputTextureWidth);
        context->writeInt32(Keys::OUTPUT_HEIGHT, params->outputTextureHeight);
        context->writeFloat(Keys::EPSILON_SQ, params->epsilonSq);
        context->writeInt32(Keys::MASK_TYPE, params->maskProcessingType);
        context->writeFloat(Keys::MASK_MULTIPLIER, params->maskProcessingMultiplier);
        context->writeInt32(Keys::ANDROID_CLASS, params->minAndroidDeviceClass);
        context->writeInt32(Keys::IOS_CLASS, params->minIosDeviceClass);
        context->writeInt32(Keys::OTHER_CLASS, params->minOtherDeviceClass);
        context->end();
    }
    context->end();
}

Asset* ObjectTrackingAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // The caller receives a raw pointer to a new asset with a fresh uid. The constructor looks up
    // the folder through the same provider, which is why the folder is not among the options
    // copied below.
    auto* copy = new ObjectTrackingAsset(getScene(), BV::uid(), getProvider());
    // Copied without reading the JSON first: a source that is not ready gives a copy that reads
    // the config on its own first use.
    copy->options_.isDataReady = options_.isDataReady;
    copy->options_.maxNumberOfObjectsToTrack = options_.maxNumberOfObjectsToTrack;
    copy->options_.objectLabels = options_.objectLabels;
    copy->options_.eventLabels = options_.eventLabels;
    copy->options_.landmarkLabels = options_.landmarkLabels;
    copy->options_.rotationLabels = options_.rotationLabels;
    // The copy gets a record of its own, since a shared pointer would let a change to one asset's
    // filter show in the other.
    if (options_.guidedFilterParams)
        copy->options_.guidedFilterParams =
            std::make_shared<Rendering::GuidedFilterParams>(*options_.guidedFilterParams);
    return copy;
}

void ObjectTrackingAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Labels = std::vector<std::string>;
    binder.beginClass<ObjectTrackingAsset, BinAsset>("ObjectTrackingAsset", PUBLIC);
    // The getter lambdas return by value, because a deduced return type drops the reference, so
    // scripts work on a copy of the labels and must assign it back to change the asset. Reading a
    // property can trigger the config read, as in C++.
    binder.addProperty(
        "eventLabels", [](ObjectTrackingAsset& self) { return self.getEventLabels(); },
        [](ObjectTrackingAsset& self, Labels labels) { self.setEventLabels(std::move(labels)); }, INTERNAL);
    binder.addProperty(
        "objectLabels", [](ObjectTrackingAsset& self) { return self.getObjectLabels(); },
        [](ObjectTrackingAsset& self, Labels labels) { self.setObjectLabels(std::move(labels)); }, INTERNAL);
    binder.addProperty(
        "landmarkLabels", [](ObjectTrackingAsset& self) { return self.getLandmarkLabels(); },
        [](ObjectTrackingAsset& self, Labels labels) { self.setLandmarkLabels(std::move(labels)); }, INTERNAL);
    binder.addProperty(
        "rotationLabels", [](ObjectTrackingAsset& self) { return self.getRotationLabels(); },
        [](ObjectTrackingAsset& self, Labels labels) { self.setRotationLabels(std::move(labels)); }, INTERNAL);
    binder.addProperty(
        "maxNumberOfObjectsToTrack", [](ObjectTrackingAsset& self) { return self.getMaxNumberOfObjectsToTrack(); },
        [](ObjectTrackingAsset& self, int32_t count) { self.setMaxNumberOfObjectsToTrack(count); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
