/*
 * Fills one store of user fields from whichever source delivers first and hands it to a single
 * waiting callback. The constructor tries the launch data; if that has no user part, update copies
 * the first frame whose user map is not empty. Both paths set received_, which stops further
 * copying, drops the tracking requirement to 0 and lets enable answer at once. The typed getters
 * read the store directly, so they work before activation, while getData does not.
 */
#include "Src/Diorel/Components/Data/UserDataProvider.h"

#include <cstdio>
#include <utility>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "lenses/launchdata.pb.h"

namespace BV::Diorel::Components {

namespace {
const std::string EMPTY;
}  // namespace

UserDataProvider::UserDataProvider(Scene* scene)
    // Immutable for scripts: only the provider writes its store.
    : IDataProvider(scene), data_(std::make_shared<GeneralDataStore>(true)) {
    readLaunchData();
}

UserDataProvider::~UserDataProvider() = default;

// Runs from the constructor, before a callback can exist, so nothing is posted here; enable does
// that later.
void UserDataProvider::readLaunchData() {
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    const auto* launch = lens ? lens->launchMetadata.get() : nullptr;
    if (!launch || launch == &velmo::lenses::LaunchData::default_instance() || !launch->has_user_data())
        return;
    const auto& user = launch->user_data();
    received_ = true;
    data_->putString("userid", user.user_id());
    data_->putString("username", user.username());
    data_->putString("displayname", user.display_name());
    data_->putUInt64("score", user.score());
    data_->putString("birthdate", user.birthdate());
    data_->putString("countrycode", user.countrycode());
}

void UserDataProvider::update(const TrackingData* data) {
    if (!data || received_ || data->userTrackingData.userDataMap.empty())
        return;
    // Frame values are stored as text whatever their type, so a "score" from this path is a
    // String, unlike the UInt64 written by readLaunchData.
    for (const auto& [name, value] : data->userTrackingData.userDataMap)
        data_->putString(name, value.toString());  // "Invalid value" for one without text
    received_ = true;
    // Empty when the data came before enable; the store is then kept and enable posts it.
    if (callback_) {
        postData(callback_, data_);
        callback_.reset();
    }
}

std::shared_ptr<AbstractData> UserDataProvider::getData() const {
    if (!enabled)
        throwNotEnabled("UserDataProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t UserDataProvider::getTrackingRequirement() const { return received_ ? 0 : TrackingRequirement::USER_DATA; }

void UserDataProvider::enable(DataCallback callback) {
    enabled = true;
    callback_ = std::move(callback);
    if (received_) {
        postData(callback_, data_);
        callback_.reset();
    }
}

// Returns a reference, into the store or to EMPTY, so the fallback has to outlive the call; a
// temporary string here would dangle.
const std::string& UserDataProvider::textFor(const std::string& key) const {
    const auto& values = data_->getValues();
    const auto found = values.find(key);
    return found == values.end() ? EMPTY : found->second.getAsString();
}

const std::string& UserDataProvider::getUserId() const { return textFor("userid"); }
const std::string& UserDataProvider::getUsername() const { return textFor("username"); }
const std::string& UserDataProvider::getDisplayName() const { return textFor("displayname"); }
const std::string& UserDataProvider::getCountryCode() const { return textFor("countrycode"); }

uint64_t UserDataProvider::getScore() const {
    const auto& values = data_->getValues();
    const auto found = values.find("score");
    if (found == values.end())
        return 0;
    if (found->second.getType() == GeneralDataStore::ValueType::String)
        throw NotImplementedException();
    if (found->second.getType() != GeneralDataStore::ValueType::UInt64)
        throw Exception("Getting data of invalid type");
    return data_->getValue<uint64_t>("score");
}

bool UserDataProvider::hasBirthdate() const { return !textFor("birthdate").empty(); }

DateTime UserDataProvider::getBirthdate() const {
    DateTime date;
    int year = 0;
    int month = 0;
    int day = 0;
    // Only a text of three numbers is a date; anything else keeps the default.
    if (std::sscanf(textFor("birthdate").c_str(), "%d-%d-%d", &year, &month, &day) != 3)
        return date;
    try {
        // Set on a second object so that a rejected part returns the untouched default, not a
        // half-filled date. "2001-07-15" sets year 2001, month 6 and day 15.
        DateTime read;
        read.setYear(year);
        read.setMonth(month - 1);  // the date-time counts months from 0
        read.setDay(day);
        return read;
    } catch (const Exception&) {
        return date;
    }
}

}  // namespace BV::Diorel::Components
