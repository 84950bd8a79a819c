/*
 * Keeps file contents in a map from joined path to text. A factory, its sub-factories and the
 * files they create share that map, so content added through one factory is visible to the rest,
 * including files created earlier.
 */
#pragma once
// Files held in memory by name, for tests of code that reads through a file
// factory. A name that was never added does not exist and reads as empty.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"

namespace OE::Testing {

class MemoryFileFactory : public FileFactory {
public:
    using Store = std::map<std::string, std::string>;

    // The default argument is evaluated per call, so factories built without a store do not share
    // one.
    explicit MemoryFileFactory(std::string basePath = "", std::shared_ptr<Store> store = std::make_shared<Store>())
        : FileFactory(std::move(basePath)), store_(std::move(store)) {}

    // Replaces earlier content. With base path "a", Add("b", ...) stores under "a/b", the key
    // CreateFile("b") looks up.
    void Add(const std::string& name, std::string content) { (*store_)[join(name)] = std::move(content); }

    std::unique_ptr<File> CreateFile(const std::string& name) override {
        return std::make_unique<MemoryFile>(join(name), store_);
    }
    std::unique_ptr<FileFactory> SubFactory(const std::string& name) override {
        return std::make_unique<MemoryFileFactory>(join(name), store_);
    }

private:
    class MemoryFile : public File {
    public:
        MemoryFile(std::string path, std::shared_ptr<Store> store) : path_(std::move(path)), store_(std::move(store)) {}
        std::vector<char> ReadBytes() override {
            const std::string text = ReadString();
            return std::vector<char>(text.begin(), text.end());
        }
        // Looks the path up on each read and returns a copy, so a later Add affects the next read
        // but not text already returned.
        std::string ReadString() override {
            const auto found = store_->find(path_);
            return found == store_->end() ? std::string() : found->second;
        }
        bool Exists() override { return store_->count(path_) != 0; }
        std::string Identifier() override { return path_; }

    private:
        std::string path_;
        std::shared_ptr<Store> store_;
    };

    std::string join(const std::string& name) const { return basePath_.empty() ? name : basePath_ + "/" + name; }

    // Shared ownership lets files and sub-factories outlive the factory that made them.
    std::shared_ptr<Store> store_;
};

}  // namespace OE::Testing
