// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/pictureloadthread.h"

#include "decoding/decoderjob.h"
#include "decoding/decoderlauncher.h"
#include "decoding/picturefile.h"
#include "picture/pictureconversion.h"
#include "picture/picturekind.h"

#include <memory>
#include <system_error>
#include <utility>

namespace brennix {
namespace {

// The bytes of files the decodes on their way may hold in their memories
// (the first one whatever its size).
constexpr qint64 kFileBytesInFlight = qint64(64) << 20;
// And at most this many decodes (each holds a memory and a pipe): pictures
// asked for further ahead wait their turn here.
constexpr std::size_t kDecodesInFlight = 12;

} // namespace

PictureLoadThread::PictureLoadThread()
{
    DecoderLauncher::standard().prepareServer();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        // No thread to be had: each picture is loaded when it is asked for.
    }
}

PictureLoadThread::~PictureLoadThread()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    asked_.notify_one();
    thread_.join();
}

PictureLoadThread::Ticket PictureLoadThread::ask(const QString &fileName)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Ticket ticket = nextTicket_++;
    if (!thread_.joinable()) {
        lock.unlock();
        Result result;
        try {
            result.picture = loadPictureFile(fileName);
        } catch (const Exception &e) {
            result.failure = e;
        }
        publish(ticket, std::move(result));
        return ticket;
    }
    requests_.push_back({ticket, fileName});
    // A thread at work looks for requests between answers: only a waiting
    // one is woken (each wake-up is a system call on this thread).
    const bool wake = idle_;
    idle_ = false;
    lock.unlock();
    if (wake)
        asked_.notify_one();
    return ticket;
}

QImage PictureLoadThread::take(Ticket ticket)
{
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = ticket;
    answered_.wait(lock, [&] { return results_.count(ticket) != 0; });
    awaited_ = 0;
    const auto found = results_.find(ticket);
    Result result = std::move(found->second);
    results_.erase(found);
    lock.unlock();
    if (result.failure)
        throw *result.failure;
    return result.picture;
}

void PictureLoadThread::drop(Ticket ticket)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (results_.erase(ticket) == 0)
        dropped_.insert(ticket);
}

void PictureLoadThread::publish(Ticket ticket, Result result)
{
    if (!result.failure)
        result.picture = drawableOnThisThread(std::move(result.picture));
    std::unique_lock<std::mutex> lock(mutex_);
    if (dropped_.erase(ticket) != 0)
        return;
    results_.emplace(ticket, std::move(result));
    const bool wake = awaited_ == ticket;
    lock.unlock();
    if (wake)
        answered_.notify_one();
}

void PictureLoadThread::run()
{
    struct Decode {
        Ticket ticket;
        std::unique_ptr<DecoderJob> job;
        qint64 bytes;
    };
    // In the order asked: the caller takes them so.
    std::deque<Decode> decoding;
    std::deque<Request> waiting;
    qint64 bytesInFlight = 0;
    const auto finish = [&](Decode &decode) {
        Result result;
        try {
            result.picture = decode.job->waitForPicture();
        } catch (const Exception &e) {
            result.failure = e;
        }
        // The job's memory and pipe go now, before the picture is handed on.
        decode.job.reset();
        bytesInFlight -= decode.bytes;
        publish(decode.ticket, std::move(result));
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (decoding.empty() && waiting.empty() && requests_.empty() && !stopping_) {
                idle_ = true;
                asked_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
                idle_ = false;
            }
            if (stopping_)
                break;
            for (Request &request : requests_)
                waiting.push_back(std::move(request));
            requests_.clear();
            if (!dropped_.empty()) {
                const auto forget = [&](auto &queue) {
                    for (auto it = queue.begin(); it != queue.end();) {
                        if (dropped_.erase(it->ticket) == 0) {
                            ++it;
                            continue;
                        }
                        it = queue.erase(it);
                    }
                };
                for (const Decode &decode : decoding)
                    if (dropped_.count(decode.ticket))
                        bytesInFlight -= decode.bytes;
                forget(decoding);
                forget(waiting);
            }
        }
        // Started in the order asked, as far as the memories' bytes allow.
        while (!waiting.empty() && decoding.size() < kDecodesInFlight &&
               (decoding.empty() || bytesInFlight < kFileBytesInFlight)) {
            Request request = std::move(waiting.front());
            waiting.pop_front();
            try {
                std::unique_ptr<DecoderJob> job =
                    pictureFileJob(pictureKindForName(request.fileName), request.fileName);
                const qint64 bytes = job->fileBytes();
                job->startForWait();
                bytesInFlight += bytes;
                decoding.push_back({request.ticket, std::move(job), bytes});
            } catch (const Exception &e) {
                Result result;
                result.failure = e;
                publish(request.ticket, std::move(result));
            }
        }
        if (decoding.empty())
            continue;
        // The first asked is the first the caller takes; the others' answers
        // are read while it is waited for, and those that came go on too.
        finish(decoding.front());
        decoding.pop_front();
        for (auto it = decoding.begin(); it != decoding.end();) {
            if (!it->job->isFinished()) {
                ++it;
                continue;
            }
            finish(*it);
            it = decoding.erase(it);
        }
    }
    // Ended here, on the thread that made them.
    decoding.clear();
}

} // namespace brennix
