#pragma once
// One processing step of a stereo pipeline: initialised once, then run once
// per frame over the shared frame record.

#include <cstdint>
#include <string>

namespace ORV_STEREO {

class ORVCommonData;

namespace Module {
constexpr int PARAM_SLOTS = 128;
}  // namespace Module

class ORVModule {
public:
    explicit ORVModule(std::string name) : m_name(std::move(name)) {}
    virtual ~ORVModule() = default;
    ORVModule(const ORVModule&) = delete;
    ORVModule& operator=(const ORVModule&) = delete;

    virtual bool Initialize() { return true; }
    virtual bool ProcessFrame(ORVCommonData* data) = 0;
    virtual bool CleanUp() { return true; }
    // `value` points to a double; false for an identifier the module ignores.
    virtual bool SetParam(int id, const void* value) {
        (void)id;
        (void)value;
        return true;
    }

    std::string m_name;
    float m_params[Module::PARAM_SLOTS] = {};
    bool m_bFirstModule = false;
    ORVCommonData* m_pCommonData = nullptr;
};

}  // namespace ORV_STEREO
