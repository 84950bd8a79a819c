/*
 * Lets tests see the order of an engine's calls as plain strings such as "reader:run", and steer
 * what a module answers through its public fields.
 */
#pragma once
// Modules for engine and facade tests: each records its calls in a shared
// journal and can be told to fail, abort its engine or wait at a gate.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

// Locked because modules may record on one thread while the test reads on another.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;

    void add(const std::string& event) {
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    // Hands over the events and leaves the journal empty, so each comparison covers just what
    // happened since the last one.
    std::vector<std::string> take() {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::move(events);
    }
};

class JournalModule : public ORVModule {
public:
    // Keeps a reference, so the journal must outlive the module: even the destructor writes to it.
    JournalModule(std::string name, Journal& journal) : ORVModule(std::move(name)), m_journal(journal) {}
    ~JournalModule() override { m_journal.add(m_name + ":destroyed"); }

    bool Initialize() override {
        m_journal.add(m_name + ":init");
        return initializes;
    }
    bool ProcessFrame(ORVCommonData* data) override {
        m_pCommonData = data;
        m_journal.add(m_name + ":run");
        // Runs on the thread of the pass, after the run event is recorded, and holds the pass
        // until it returns.
        if (duringRun)
            duringRun();
        return processes;
    }
    bool CleanUp() override {
        m_journal.add(m_name + ":cleanup");
        return true;
    }
    bool SetParam(int id, const void* value) override {
        // The pointer must lead to a double. std::to_string prints six decimals, so 3 is recorded
        // as "3.000000".
        m_journal.add(m_name + ":param " + std::to_string(id) + "=" +
                      std::to_string(*static_cast<const double*>(value)));
        return acceptsParams;
    }

    bool initializes = true;
    bool processes = true;
    bool acceptsParams = true;
    std::function<void()> duringRun;

private:
    Journal& m_journal;
};

inline std::unique_ptr<JournalModule> journalModule(const std::string& name, Journal& journal) {
    return std::make_unique<JournalModule>(name, journal);
}

}  // namespace ORV_STEREO
