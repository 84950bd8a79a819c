#pragma once
// Signals with ascending slot ids, deferred compaction and a no-op lock policy.
// Connections hold the signal's implementation weakly, so they may outlive it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace BV::Signals {

namespace Detail {

class ISignalImpl {
public:
    ISignalImpl() = default;
    ISignalImpl(const ISignalImpl&) = delete;
    ISignalImpl& operator=(const ISignalImpl&) = delete;
    virtual ~ISignalImpl() = default;
    virtual bool disconnect(int32_t id) = 0;
    virtual bool isConnected(int32_t id) = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Every signal of the engine lives on one thread; the lock only documents that.
struct MultiThreadUnsafeDummyMutex {
    void lock() {}
    void unlock() {}
};

}  // namespace Detail

class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<Detail::ISignalImpl> signal, int32_t id) : signal_(std::move(signal)), id_(id) {}

    bool disconnect() {
        if (id_ == -1)
            return false;
        auto signal = signal_.lock();
        if (!signal)
            return false;
        bool result = signal->disconnect(id_);
        id_ = -1;
        return result;
    }
    bool isConnected() const {
        auto signal = signal_.lock();
        return id_ != -1 && signal && signal->isConnected(id_);
    }
    int32_t id() const { return id_; }

private:
    std::weak_ptr<Detail::ISignalImpl> signal_;
    int32_t id_ = -1;
};

class ConnectionTracker {
public:
    ConnectionTracker() = default;
    ConnectionTracker(const ConnectionTracker&) = delete;
    ConnectionTracker& operator=(const ConnectionTracker&) = delete;
    ~ConnectionTracker() { disconnectAll(); }

    void track(Connection connection) { connections_.push_back(std::move(connection)); }
    // Cuts every tracked connection, the last added first.
    void disconnectAll() {
        while (!connections_.empty()) {
            Connection last = std::move(connections_.back());
            connections_.pop_back();
            last.disconnect();
        }
    }
    std::size_t trackedCount() const { return connections_.size(); }

private:
    std::vector<Connection> connections_;
};

template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : impl_(std::make_shared<MutexedSignalImpl<Detail::MultiThreadUnsafeDummyMutex>>()) {}
    // A running emission stops at the next slot: its arguments may belong to the owner that went.
    ~Signal() { impl_->destroyed = true; }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Connection connect(Slot slot, ConnectionTracker* tracker = nullptr) {
        impl_->lock();
        int32_t id = ++impl_->lastId;
        impl_->slots.push_back({std::make_shared<Slot>(std::move(slot)), id});
        impl_->unlock();
        Connection connection(impl_, id);
        if (tracker)
            tracker->track(connection);
        return connection;
    }

    void operator()(Args... args) const { emit(args...); }
    // The emission holds the implementation, so a slot may destroy the signal's owner.
    void emit(Args... args) const {
        std::shared_ptr<SignalImpl> impl = impl_;
        impl->emit(args...);
    }

    std::size_t slotCount() const { return impl_->slots.size(); }

private:
    struct SlotEntry {
        // Shared so that a slot that disconnects itself stays callable until its call returns.
        std::shared_ptr<Slot> callable;
        int32_t id;
    };

    // The slots in ascending id order and the emission state; locking is the subclass's.
    struct SignalImpl : Detail::ISignalImpl {
        std::vector<SlotEntry> slots;
        int32_t lastId = 0;
        int32_t disconnectedCount = 0;
        bool emitting = false;
        bool destroyed = false;

        SlotEntry* find(int32_t id) {
            auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                       [](const SlotEntry& entry, int32_t value) { return entry.id < value; });
            return it != slots.end() && it->id == id ? &*it : nullptr;
        }
        bool disconnect(int32_t id) override {
            lock();
            SlotEntry* entry = find(id);
            bool found = entry && entry->callable;
            if (found) {
                entry->callable.reset();
                ++disconnectedCount;
                compactSlots();
            }
            unlock();
            return found;
        }
        bool isConnected(int32_t id) override {
            SlotEntry* entry = find(id);
            return entry && entry->callable;
        }
        void compactSlots() {
            if (emitting)
                return;
            auto n = static_cast<int32_t>(slots.size());
            if (n < 11 || disconnectedCount < n / 10)
                return;
            std::erase_if(slots, [](const SlotEntry& entry) { return !entry.callable; });
            disconnectedCount = 0;
        }
        void emit(Args... args) {
            lock();
            bool wasEmitting = emitting;
            emitting = true;
            struct Finish {
                SignalImpl* self;
                bool wasEmitting;
                ~Finish() {
                    self->emitting = wasEmitting;
                    self->compactSlots();
                    self->unlock();
                }
            } finish{this, wasEmitting};
            std::size_t n = slots.size();
            for (std::size_t i = 0; i < n && !destroyed; ++i) {
                std::shared_ptr<Slot> callable = slots[i].callable;
                if (callable)
                    (*callable)(args...);
            }
        }
    };

    // The implementation a signal makes: its lock and unlock are the lock policy's.
    template <typename Mutex>
    struct MutexedSignalImpl final : SignalImpl {
        Mutex mutex;
        void lock() override { mutex.lock(); }
        void unlock() override { mutex.unlock(); }
    };

    std::shared_ptr<SignalImpl> impl_;
};

}  // namespace BV::Signals
