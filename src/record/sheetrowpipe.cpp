// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/sheetrowpipe.h"

#include <system_error>

namespace brennix {

// Moves rows from the reader's thread to the sink's: hand() gathers them in batch_, send() queues
// full batches, and run() takes them in order. The first send() starts the thread. mutex_ guards
// the queue, while stopped_ is atomic because both sides read it unlocked. Call drain() before
// destruction, since batches still queued then are dropped.
SheetRowPipe::~SheetRowPipe()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool SheetRowPipe::hand(qint64 line, std::vector<QString> &&cells, qint64 repeat)
{
    if (stopped_.load(std::memory_order_relaxed))
        return false;
    batchCells_ += cells.size();
    batch_.push_back({line, std::move(cells), repeat});
    // Four rows of 16,384 cells make 65,536 and are sent at once, well short of 256 rows.
    if (batch_.size() >= kBatch || batchCells_ >= kBatchCells)
        send();
    return !stopped_.load(std::memory_order_relaxed);
}

void SheetRowPipe::send()
{
    if (!thread_.joinable() && !noThread_) {
        try {
            thread_ = std::thread(&SheetRowPipe::run, this);
        } catch (const std::system_error &) {
            noThread_ = true;
        }
    }
    if (noThread_)
        return takeHere(); // no thread to be had: the rows reach the sink as they are handed on
    std::unique_lock lock(mutex_);
    // A reader far ahead of the sink waits rather than queue the sheet.
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(batch_));
    // Freed when send() returns, after the unlock, so the sink's thread does not wait on it.
    std::vector<std::vector<Row>> spent = std::move(spent_);
    spent_.clear();
    lock.unlock();
    changed_.notify_all();
    batch_ = {};
    batch_.reserve(kBatch);
    batchCells_ = 0;
}

void SheetRowPipe::takeHere()
{
    std::vector<Row> batch = std::move(batch_);
    batch_ = {};
    batchCells_ = 0;
    take(batch);
}

void SheetRowPipe::take(std::vector<Row> &batch)
{
    for (Row &row : batch) {
        if (stopped_.load(std::memory_order_relaxed))
            return;
        // The sink takes a copy: the cells' text stays the batch's, to be
        // freed where it was allocated.
        if (!sink_(row.line, std::vector<QString>(row.cells), row.repeat))
            stopped_ = true;
    }
}

void SheetRowPipe::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        std::vector<Row> batch = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, or drain() could see an empty queue while this batch
        // is still being taken.
        busy_ = true;
        lock.unlock();
        changed_.notify_all();
        try {
            take(batch);
        } catch (...) {
            // Written unlocked: drain() reads it only after busy_ is cleared under the lock.
            failure_ = std::current_exception();
            stopped_ = true;
        }
        lock.lock();
        spent_.push_back(std::move(batch));
        busy_ = false;
        changed_.notify_all();
    }
}

bool SheetRowPipe::drain()
{
    if (!thread_.joinable()) {
        takeHere();
        return stopped_;
    }
    if (!batch_.empty())
        send();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    // Cleared as it is thrown, so a later drain() does not throw it again.
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return stopped_;
}

} // namespace brennix
