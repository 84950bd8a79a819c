#pragma once
// Processor time of this process's threads, grouped by what the thread does, so a
// benchmark can say where a frame's processor time goes (the wall clock does not
// tell a frame that waits for its helper threads from one that does the work).
// Each thread's time comes from the kernel's scheduler statistics
// (/proc/self/task/<id>/schedstat, nanoseconds on a processor); the group from
// the thread's name: callers name the groups by name prefixes. Linux only;
// elsewhere every group spends nothing.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

// A group: threads whose name begins with `prefix` (the first match wins). The
// process's first thread is the group "main" unless a prefix names it.
struct ThreadGroup {
    std::string name;
    std::string prefix;
};

class ProcessorTimes {
public:
    explicit ProcessorTimes(std::vector<ThreadGroup> groups, std::string rest = "other")
        : groups_(std::move(groups)), rest_(std::move(rest)) {}

    // Each living thread's group and seconds on a processor since it began, by thread id.
    using Sample = std::map<std::string, std::pair<std::string, double>>;

    Sample sample() const {
        Sample threads;
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr)
            return threads;
        const std::string self = std::to_string(getpid());
        while (const dirent* entry = readdir(tasks)) {
            const std::string id = entry->d_name;
            if (id.empty() || id[0] == '.')
                continue;
            const std::string folder = "/proc/self/task/" + id + "/";
            double nanoseconds = 0.0;
            if (readNumber(folder + "schedstat", nanoseconds))
                threads[id] = {groupOf(id == self, readLine(folder + "comm")), nanoseconds * 1e-9};
        }
        closedir(tasks);
        return threads;
    }

    // Per group (every group named, "main" and the rest included), the seconds its
    // threads spent between two samples; a thread begun since counts from its start,
    // one ended since is left out.
    std::map<std::string, double> between(const Sample& before, const Sample& after) const {
        std::map<std::string, double> spent;
        for (const ThreadGroup& group : groups_)
            spent[group.name] = 0.0;
        spent["main"] = 0.0;
        spent[rest_] = 0.0;
        for (const auto& [id, thread] : after) {
            const auto earlier = before.find(id);
            spent[thread.first] += thread.second - (earlier == before.end() ? 0.0 : earlier->second.second);
        }
        return spent;
    }

private:
    std::string groupOf(bool first, const std::string& name) const {
        for (const ThreadGroup& group : groups_)
            if (name.compare(0, group.prefix.size(), group.prefix) == 0)
                return group.name;
        return first ? "main" : rest_;
    }

    static std::string readLine(const std::string& path) {
        std::string line;
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char buffer[64] = {};
            if (std::fgets(buffer, sizeof buffer, file) != nullptr)
                line = buffer;
            std::fclose(file);
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }

    static bool readNumber(const std::string& path, double& value) {
        const std::string line = readLine(path);
        if (line.empty())
            return false;
        char* end = nullptr;
        const unsigned long long number = std::strtoull(line.c_str(), &end, 10);
        if (end == line.c_str())
            return false;
        value = static_cast<double>(number);
        return true;
    }

    std::vector<ThreadGroup> groups_;
    std::string rest_;
};

}  // namespace BenchSupport
