// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brennix::test {

// Turns a hang into a failure: unless the guard goes out of scope within
// `seconds`, the process prints `what` and ends with exit code 3. For tests
// whose failure is a blocked GUI thread, which nothing in the thread itself
// can report.
class HangGuard {
public:
    HangGuard(std::string what, int seconds);
    ~HangGuard();
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

} // namespace brennix::test
