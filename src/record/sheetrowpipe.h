// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/sheetrows.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brennix {

// Hands a workbook reader's rows to a sink on a thread of its own, in order
// and a batch at a time, so that on two cores reading the markup and
// building the table overlap. A table of fewer rows than a batch starts no
// thread: its rows reach the sink in drain().
//
// The reader learns that the sink asked to stop a few hundred rows late, and
// the rows it hands on meanwhile are dropped. A reader that fails after the
// stop has read further than it would have: drain() then says whether the
// failure came after the stop (see SheetRowTarget::stopped).
class SheetRowPipe {
public:
    explicit SheetRowPipe(const SheetRowSink &sink) : sink_(sink) {}
    ~SheetRowPipe();
    SheetRowPipe(const SheetRowPipe &) = delete;
    SheetRowPipe &operator=(const SheetRowPipe &) = delete;

    // A SheetRowSink's call: false once the sink is seen to have stopped.
    bool hand(qint64 line, std::vector<QString> &&cells, qint64 repeat);
    // Waits until every row handed on has reached the sink (or been dropped
    // after its stop); returns whether it asked to stop. Throws what the
    // sink threw, if it threw.
    bool drain();
    // After drain(): the sink takes rows again, from a reader that starts
    // over.
    void restart() { stopped_ = false; }

private:
    struct Row {
        qint64 line;
        std::vector<QString> cells;
        qint64 repeat;
    };
    // A batch ends at this many rows, or at this many cells (counted as
    // their places, so that rows whose one cell is far to the right do not
    // heap up: each holds the places before it).
    static constexpr std::size_t kBatch = 256;
    static constexpr std::size_t kBatchCells = std::size_t(1) << 16;
    static constexpr std::size_t kMaxQueued = 8;

    void send();
    void take(std::vector<Row> &batch);
    // The batch not yet sent, handed to the sink on this thread.
    void takeHere();
    void run();

    const SheetRowSink &sink_;
    std::vector<Row> batch_; // the reader's, not yet sent
    std::size_t batchCells_ = 0;
    std::atomic<bool> stopped_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Row>> queue_;
    // Batches the sink is done with, freed by the reader: their cells were
    // allocated on its thread, and freeing them on the sink's would contend
    // for the allocator with the reader at every cell.
    std::vector<std::vector<Row>> spent_;
    bool busy_ = false; // the sink's thread is handing a batch on
    bool quit_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
    bool noThread_ = false; // none could be started
};

} // namespace brennix
