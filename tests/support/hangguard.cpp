// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/hangguard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace brennix::test {

// A watcher thread waits until the destructor sets the flag under the mutex and wakes it; if the
// time runs out first, it ends the process.
HangGuard::HangGuard(std::string what, int seconds)
{
    watcher_ = std::thread([this, what = std::move(what), seconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            std::fprintf(stderr, "FAIL: hung for %d s: %s\n", seconds, what.c_str());
            std::fflush(stderr);
            // Skips destructors and exit handlers, which could block as well.
            std::_Exit(3);
        }
    });
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    watcher_.join();
}

} // namespace brennix::test
