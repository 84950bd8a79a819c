/*
 * Checks how the converter turns a request into a load, keeps a status for it and reports the end
 * to a callback. The fixture gives each converter a factory for fake loaders that share one
 * FakeLoads: a test sets the outcome or the gate there before it calls Convert, and reads the load
 * count and the recorded requests afterwards. Statuses are then asked for with the same or equal
 * parameters. The last test leaves the fake out and goes through the real model manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::Utility::ConversionStatus;
using OE::Utility::ZavaVidModelConverter;
using Request = ZavaVid::ModelManager::LoadingParams;

// Stands in for the model manager: writes the "converted" model as a file
// in the converter's directory, or fails as told; can hold a load until released.
struct FakeLoads {
    enum Outcome { WRITE_FILE, THROW, THROW_OTHER, NOTHING };
    Outcome outcome = WRITE_FILE;
    // Invalid by default, which means no hold. Like outcome, it is read without the mutex, so set
    // it before Convert starts a load.
    std::shared_future<void> gate;
    // Atomic because a test polls it while a load runs on another thread.
    std::atomic<int> loads{0};
    std::vector<std::shared_ptr<Request>> requests;
    // Covers the append to requests in Load; the tests read requests without it, once the
    // conversion is over.
    std::mutex mutex;
};

// Holds the state by shared_ptr, so a load that still runs on another thread keeps it alive on its
// own.
class FakeLoader final : public OE::Utility::IModelLoader {
public:
    FakeLoader(std::string directory, std::shared_ptr<FakeLoads> loads)
        : directory_(std::move(directory)), loads_(std::move(loads)) {}
    ZavaVid::ModelManager::LoadResult Load(std::shared_ptr<Request> request) override {
        {
            std::lock_guard guard(loads_->mutex);
            loads_->requests.push_back(request);
        }
        // Counted before the wait at the gate, so a nonzero count tells a test that a load has
        // begun while it is still held.
        ++loads_->loads;
        if (loads_->gate.valid())
            loads_->gate.wait();
        if (loads_->outcome == FakeLoads::THROW)
            throw std::runtime_error("unreadable model");
        if (loads_->outcome == FakeLoads::THROW_OTHER)
            throw 42;  // not a std::exception
        // NOTHING returns this result untouched; its empty path is what the converter has to
        // report as a failure.
        ZavaVid::ModelManager::LoadResult result;
        if (loads_->outcome == FakeLoads::WRITE_FILE) {
            result.convertedModelPath = directory_ + "/converted.mlmodel";
            // Copies the request's stream, so the file's content shows which model reached the
            // loader. The temporary stream closes at the end of the statement, before the path is
            // handed back.
            std::ofstream(result.convertedModelPath)
                << std::string(std::istreambuf_iterator<char>(*request->source.stream), {});
        }
        return result;
    }

private:
    std::string directory_;
    std::shared_ptr<FakeLoads> loads_;
};

class VisionModelConverter : public ::testing::Test {
protected:
    // The factory captures the fixture and reads loads when it is called, so the fixture has to be
    // alive at that moment.
    std::unique_ptr<ZavaVidModelConverter> make(bool asynchronous) {
        return std::make_unique<ZavaVidModelConverter>(folder.path(), asynchronous, [this](const std::string& dir) {
            return std::make_unique<FakeLoader>(dir, loads);
        });
    }
    // Calls with equal arguments build separate Params that must count as the same conversion; the
    // tests for identity and for failures rest on this.
    ZavaVidModelConverter::Params params(ZavaVid::Backend::Type backend = ZavaVid::Backend::CoreML, int flags = 0,
                                         const std::string& name = "net.dnn") {
        files.Add(name, "model bytes of " + name);
        return {ZavaVid::ModelParams({"image"}, {"mask"}), backend, files.CreateFile(name), flags, {}};
    }

    QuorTesting::TempFolder folder;
    OE::Testing::MemoryFileFactory files;
    std::shared_ptr<FakeLoads> loads = std::make_shared<FakeLoads>();
};

// The status starts as NotRequested and calls as 0, so a callback that never ran can be told from
// one that reported a failure.
struct CallbackRecord {
    int calls = 0;
    std::string path;
    bool network = false;
    ConversionStatus status = ConversionStatus::NotRequested;
};

// Captures the record by reference, so it must outlive the conversion. Nothing locks it: a test
// reads it after a synchronous Convert, or after GetStatus has left InProgress, by which time the
// callback must have returned.
ZavaVidModelConverter::Callback recordInto(CallbackRecord& record) {
    return [&record](const std::string& path, std::unique_ptr<ZavaVid::ZavaVid> network,
                     const ZavaVidModelConverter::Params&, ConversionStatus status) {
        ++record.calls;
        record.path = path;
        record.network = network != nullptr;
        record.status = status;
    };
}

TEST_F(VisionModelConverter, AsynchronousStatusesRunFromNotRequestedToConverted) {
    std::promise<void> release;
    // Holding the load at the gate makes InProgress certain to be seen below; without it the
    // conversion could be over before the first look.
    loads->gate = release.get_future().share();
    auto converter = make(true);
    const auto p = params();
    EXPECT_EQ(converter->GetStatus(p), ConversionStatus::NotRequested);
    EXPECT_THROW(converter->GetConvertedModelFilePath(p), std::out_of_range);
    CallbackRecord record;
    converter->Convert(p, recordInto(record));
    EXPECT_EQ(converter->GetStatus(p), ConversionStatus::InProgress);
    release.set_value();
    while (converter->GetStatus(p) == ConversionStatus::InProgress)
        std::this_thread::yield();
    EXPECT_EQ(converter->GetStatus(p), ConversionStatus::Converted);
    const std::string& path = converter->GetConvertedModelFilePath(p);
    EXPECT_EQ(path, folder.path() + "/converted.mlmodel");
    std::ifstream written(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "model bytes of net.dnn");
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.path, path);

    // The request: from the CPU engine to the one back end, mode from the flags.
    ASSERT_EQ(loads->requests.size(), 1u);
    EXPECT_EQ(loads->requests[0]->backend, ZavaVid::Backend::DarIDO);
    EXPECT_EQ(loads->requests[0]->destinationBackends, std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::CoreML});
}

TEST_F(VisionModelConverter, SynchronousIsNeverInProgressAndFlagsPickTheMode) {
    struct Case {
        int flags;
        ZavaVid::ModelManager::LoadingMode mode;
    };
    auto converter = make(false);
    int index = 0;
    // Bit 1 is looked at before bit 2: flags 3 has both set and still gives Load, not
    // LoadAndWarmUp.
    for (const Case c : {Case{0, ZavaVid::ModelManager::ConvertOnly}, Case{1, ZavaVid::ModelManager::Load},
                         Case{2, ZavaVid::ModelManager::LoadAndWarmUp}, Case{3, ZavaVid::ModelManager::Load}}) {
        // A new name for each case (net0 to net3) makes it a new conversion. With one name the
        // later cases would start no load, and requests.back() would still show the first one's
        // mode.
        const auto p = params(ZavaVid::Backend::MACE, c.flags, "net" + std::to_string(index++));
        CallbackRecord record;
        converter->Convert(p, recordInto(record));
        EXPECT_EQ(record.calls, 1);  // already ran inside Convert
        EXPECT_EQ(converter->GetStatus(p), ConversionStatus::Converted);
        EXPECT_EQ(loads->requests.back()->loadingMode, c.mode) << c.flags;
    }
}

// Back end and flags are not part of the identity: the second request differs in both, yet starts
// no load, and its callback is dropped without a call.
TEST_F(VisionModelConverter, OneConversionPerIdentity) {
    auto converter = make(false);
    CallbackRecord first, second;
    converter->Convert(params(ZavaVid::Backend::CoreML, 0), recordInto(first));
    converter->Convert(params(ZavaVid::Backend::HEXAGON, 2), recordInto(second));
    EXPECT_EQ(loads->loads, 1);
    EXPECT_EQ(second.calls, 0);
    // Other tensors are another identity.
    auto other = params();
    // The file name stays the same; the changed channel count alone is enough for a second load.
    other.modelParams.m_modelOutputs[0].shape.channels = 3;
    converter->Convert(other, recordInto(second));
    EXPECT_EQ(loads->loads, 2);
    EXPECT_EQ(second.calls, 1);
}

// The refusal is thrown by Convert itself on the calling thread, even from an asynchronous
// converter, and leaves no status behind.
TEST_F(VisionModelConverter, RefusesBackendsWithoutConversion) {
    auto converter = make(true);
    for (const auto backend : {ZavaVid::Backend::DarIDO, ZavaVid::Backend::SNPE}) {
        try {
            converter->Convert(params(backend), {});
            ADD_FAILURE() << backend;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Convert function doesn't support specified backend");
        }
        EXPECT_EQ(converter->GetStatus(params(backend)), ConversionStatus::NotRequested);
    }
}

TEST_F(VisionModelConverter, FailuresAreKeptAndNotRetried) {
    struct Case {
        FakeLoads::Outcome outcome;
        std::vector<std::string> lines;  // a load that yields nothing is no error to report
    };
    // Each case gets a converter of its own, since one that had kept the first failure would not
    // load again. Both kinds of exception must give the same single line, without the exception's
    // own text.
    for (const Case& c :
         {Case{FakeLoads::THROW, {"VaroRA: Failed to convert 'net.dnn'\n\n"}},
          Case{FakeLoads::THROW_OTHER, {"VaroRA: Failed to convert 'net.dnn'\n\n"}}, Case{FakeLoads::NOTHING, {}}}) {
        loads->outcome = c.outcome;
        OE::Testing::VisionLogCapture log;
        auto converter = make(false);
        CallbackRecord record;
        converter->Convert(params(), recordInto(record));
        EXPECT_EQ(converter->GetStatus(params()), ConversionStatus::Failed);
        EXPECT_EQ(record.status, ConversionStatus::Failed);
        EXPECT_TRUE(record.path.empty());
        EXPECT_FALSE(record.network);
        EXPECT_EQ(log.texts(), c.lines);
        // The count runs on through the cases, so the check for no retry compares with the value
        // just before the second Convert.
        const int before = loads->loads;
        converter->Convert(params(), recordInto(record));
        EXPECT_EQ(loads->loads, before);
        EXPECT_EQ(converter->GetStatus(params()), ConversionStatus::Failed);
        EXPECT_THROW(converter->GetConvertedModelFilePath(params()), std::out_of_range);
    }
}

// Without a file there is no name to print, hence the empty quotes, and the failure comes before
// the loader is reached. It still gets a status and a callback like any other.
TEST_F(VisionModelConverter, AMissingModelFileFailsThatConversion) {
    OE::Testing::VisionLogCapture log;
    auto converter = make(false);
    CallbackRecord record;
    const ZavaVidModelConverter::Params none(ZavaVid::ModelParams({"image"}, {"mask"}), ZavaVid::Backend::CoreML,
                                             nullptr, 0, {});
    converter->Convert(none, recordInto(record));
    EXPECT_EQ(converter->GetStatus(none), ConversionStatus::Failed);
    EXPECT_EQ(record.status, ConversionStatus::Failed);
    EXPECT_EQ(loads->loads, 0);
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts()[0], "VaroRA: Failed to convert ''\n\n");
}

// Convert must not throw even when the callback runs inside it. The exception is kept in place of
// a status.
TEST_F(VisionModelConverter, AThrowingCallbackBecomesTheOutcomeThatGetStatusRethrows) {
    for (const bool asynchronous : {false, true}) {
        auto converter = make(asynchronous);
        const auto p = params();
        EXPECT_NO_THROW(converter->Convert(
            p, [](const std::string&, std::unique_ptr<ZavaVid::ZavaVid>, const ZavaVidModelConverter::Params&,
                  ConversionStatus) { throw std::runtime_error("callback broke"); }));
        // Two polls show that the stored exception is thrown each time and not used up by the
        // first GetStatus.
        for (int poll = 0; poll < 2; ++poll) {
            try {
                // The throw comes out of this condition, at once or after some rounds of
                // InProgress; getting past the loop is the failure.
                while (converter->GetStatus(p) == ConversionStatus::InProgress)
                    std::this_thread::yield();
                ADD_FAILURE() << "no rethrow, asynchronous " << asynchronous;
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "callback broke");
            }
        }
    }
}

TEST_F(VisionModelConverter, DestructionDuringAConversionReturnsAtOnce) {
    std::promise<void> release;
    loads->gate = release.get_future().share();
    std::promise<ConversionStatus> finished;
    {
        auto converter = make(true);
        converter->Convert(params(), [&finished](const std::string&, std::unique_ptr<ZavaVid::ZavaVid>,
                                                 const ZavaVidModelConverter::Params&,
                                                 ConversionStatus status) { finished.set_value(status); });
        // Makes sure the load has begun, so that the destructor meets a running conversion. If it
        // waited for the load, the test would hang, as the gate opens only after this scope.
        while (loads->loads == 0)
            std::this_thread::yield();
    }  // destroyed while the load is held: returning here shows it did not wait
    release.set_value();
    // The callback still runs with the converter gone. Waiting for it here also keeps the promise
    // it refers to alive until it has been set.
    EXPECT_EQ(finished.get_future().get(), ConversionStatus::Converted);
}

// Without a converting back end here, the real model manager ends Core ML conversions in failure.
TEST_F(VisionModelConverter, TheModelManagerFailsCoreMLHere) {
    ZavaVidModelConverter converter(folder.path(), false);
    const auto p = params();
    // An empty callback has to be accepted: the conversion must still end in a plain status.
    converter.Convert(p, {});
    EXPECT_EQ(converter.GetStatus(p), ConversionStatus::Failed);
}

}  // namespace
