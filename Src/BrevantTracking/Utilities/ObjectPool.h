#pragma once
// A pool of reusable objects for per-frame code: idle entries wait in a first-in,
// first-out list guarded by a one-byte spin lock; taking pops the front or makes a new
// entry, giving back appends at the end. Entries live until the pool goes, so steady
// state allocates nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "Src/BrevantTracking/Utilities/NonCopyable.h"

namespace BV {

template <class T>
class ObjectPool : private Utilities::NonCopyable {
public:
    struct Node {
        template <class... Args>
        explicit Node(Args&&... args) : value(std::forward<Args>(args)...) {}
        T value;
        Node* next = nullptr;
    };

    ObjectPool() = default;
    ~ObjectPool() {
        while (head_) {
            Node* next = head_->next;
            delete head_;
            head_ = next;
        }
    }

    // The front idle entry, or null when there is none.
    Node* tryTake() {
        lock();
        Node* node = head_;
        if (node) {
            head_ = node->next;
            if (!head_)
                tail_ = nullptr;
            node->next = nullptr;
        }
        unlock();
        return node;
    }
    void giveBack(Node* node) {
        node->next = nullptr;
        lock();
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        tail_ = node;
        unlock();
    }
    std::size_t idleCount() const {
        lock();
        std::size_t count = 0;
        for (Node* n = head_; n; n = n->next)
            ++count;
        unlock();
        return count;
    }
    // The idle entries front to back, for inspection while no one takes or gives back.
    template <class F>
    void forEachIdle(F&& visit) const {
        lock();
        for (Node* n = head_; n; n = n->next)
            visit(n->value);
        unlock();
    }

    // Takes an entry (made with `make` when none is idle) and gives it back when it goes.
    class Lease : private Utilities::NonCopyable {
    public:
        Lease(ObjectPool& pool, Node* node) : pool_(pool), node_(node) {}
        ~Lease() { pool_.giveBack(node_); }
        T& operator*() const { return node_->value; }
        T* operator->() const { return &node_->value; }

    private:
        ObjectPool& pool_;
        Node* node_;
    };
    template <class Make>
    Lease lease(Make&& make) {
        Node* node = tryTake();
        if (!node)
            node = new Node(make());
        return Lease(*this, node);
    }

private:
    void lock() const {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() const { flag_.store(0, std::memory_order_release); }

    mutable std::atomic<std::uint8_t> flag_{0};
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

}  // namespace BV
