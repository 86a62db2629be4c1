// A bounded first-in-first-out queue for one producing task and the window thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kt::shell {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits while the queue is full.
    void put(T value) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
    }

    // Waits while the queue is empty.
    [[nodiscard]] T take() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return !items_.empty(); });
        return popFront();
    }

    // Never waits; nullopt when the queue is empty.
    [[nodiscard]] std::optional<T> tryTake() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return popFront();
    }

private:
    T popFront() {
        T value = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return value;
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    std::deque<T> items_;
};

}  // namespace kt::shell
