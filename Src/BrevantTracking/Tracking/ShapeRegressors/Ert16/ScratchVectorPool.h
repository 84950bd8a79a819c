#pragma once
// A process-wide pool of scratch vectors kept by one call site: a one-byte spin lock
// over a singly linked first-in-first-out list of idle nodes, each holding one vector
// that keeps its capacity. Nodes live until the pool goes, so the pool only grows, to
// the most calls that ran at once, and steady-state callers do not allocate.

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace BV::Detail {

template <class T>
class ScratchVectorPool {
    struct Node {
        std::vector<T> vector;
        Node* next = nullptr;
    };

public:
    // Gives the node back to the pool on every exit path.
    class Lease {
    public:
        Lease(ScratchVectorPool& pool, std::unique_ptr<Node> node) : pool_(pool), node_(std::move(node)) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), node_(std::move(other.node_)) {}
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (node_)
                pool_.giveBack(std::move(node_));
        }
        std::vector<T>& operator*() const { return node_->vector; }
        std::vector<T>* operator->() const { return &node_->vector; }

    private:
        ScratchVectorPool& pool_;
        std::unique_ptr<Node> node_;
    };

    ScratchVectorPool() = default;
    ScratchVectorPool(ScratchVectorPool const&) = delete;
    ScratchVectorPool& operator=(ScratchVectorPool const&) = delete;
    ~ScratchVectorPool() {
        while (Node* node = head_) {
            head_ = node->next;
            delete node;
        }
    }

    // The front node, or a new one when the pool is empty.
    Lease take() {
        lock();
        Node* node = head_;
        if (node) {
            head_ = node->next;
            if (!head_)
                tail_ = nullptr;
        }
        unlock();
        return Lease(*this, node ? std::unique_ptr<Node>(node) : std::make_unique<Node>());
    }

private:
    // Appends at the end.
    void giveBack(std::unique_ptr<Node> owned) {
        Node* node = owned.release();
        node->next = nullptr;
        lock();
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        tail_ = node;
        unlock();
    }
    void lock() {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() { flag_.store(0, std::memory_order_release); }

    std::atomic<unsigned char> flag_{0};
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

}  // namespace BV::Detail
