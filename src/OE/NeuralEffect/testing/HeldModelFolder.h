#pragma once
// A model folder over another whose "model.pb" opens only once `release` is
// set; `started` is set to the loading thread when a load reaches it. Holds a background load at a
// known point.

#include <future>
#include <istream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/OE/Common/Utility/File.h"

namespace OE::NeuralEffect::Testing {

// A model folder whose model file can be read only once `release` is set.
class HeldFolder : public OE::FileFactory {
public:
    explicit HeldFolder(std::shared_ptr<OE::FileFactory> inner) : FileFactory(""), inner_(std::move(inner)) {}
    std::unique_ptr<OE::File> CreateFile(const std::string& name) override {
        auto file = inner_->CreateFile(name);
        if (name != "model.pb")
            return file;
        return std::make_unique<HeldFile>(std::move(file), this);
    }
    std::unique_ptr<OE::FileFactory> SubFactory(const std::string& name) override { return inner_->SubFactory(name); }
    std::promise<std::thread::id> started;
    std::promise<void> release;

private:
    class HeldFile : public OE::File {
    public:
        HeldFile(std::unique_ptr<OE::File> inner, HeldFolder* folder) : inner_(std::move(inner)), folder_(folder) {}
        std::vector<char> ReadBytes() override { return inner_->ReadBytes(); }
        std::string ReadString() override { return inner_->ReadString(); }
        std::unique_ptr<std::istream> OpenStream() override {
            folder_->started.set_value(std::this_thread::get_id());
            folder_->release.get_future().wait();
            return inner_->OpenStream();
        }
        bool Exists() override { return inner_->Exists(); }
        std::string Identifier() override { return inner_->Identifier(); }

    private:
        std::unique_ptr<OE::File> inner_;
        HeldFolder* folder_;
    };
    std::shared_ptr<OE::FileFactory> inner_;
};

}  // namespace OE::NeuralEffect::Testing
