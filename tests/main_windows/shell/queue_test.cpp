/*
 * Checks BoundedQueue<T> with a fixed capacity. put, take and tryTake keep FIFO order, and tryTake
 * returns an empty optional instead of waiting. put waits while the queue is full and loses no
 * item. take waits until a put arrives.
 */
#include "main_windows/shell/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kt::shell {
namespace {

TEST(BoundedQueue, KeepsOrderAndTryTakeNeverWaits) {
    BoundedQueue<std::string> queue(3);
    EXPECT_FALSE(queue.tryTake().has_value());
    queue.put("a");
    queue.put("b");
    queue.put("c");
    EXPECT_EQ(queue.take(), "a");
    EXPECT_EQ(queue.tryTake(), "b");
    EXPECT_EQ(queue.take(), "c");
    EXPECT_FALSE(queue.tryTake().has_value());
}

TEST(BoundedQueue, PutWaitsWhileFullAndDropsNothing) {
    BoundedQueue<int> queue(2);
    std::atomic<int> put{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            queue.put(i);
            ++put;
        }
    });
    while (put < 2) std::this_thread::yield();
    // Two puts fill a queue of two, so after 100 ms the producer must still be stuck on its third
    // put.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(put, 2) << "a third put went into a full queue";
    // Each take frees room for the waiting producer, so all five items arrive, in order 0 to 4.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.take(), i);
    producer.join();
    EXPECT_FALSE(queue.tryTake().has_value());
}

TEST(BoundedQueue, TakeWaitsForAPut) {
    BoundedQueue<int> queue(1);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.put(7);
    });
    EXPECT_EQ(queue.take(), 7);
    producer.join();
}

}  // namespace
}  // namespace kt::shell
