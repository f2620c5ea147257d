// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace brennix {

// Picture files loaded on a thread of its own, for a caller that asks for
// many ahead of need (a table's rows): the thread opens each file, copies
// its bytes into a decoder's memory, sends the request, waits for the
// answer, checks it and makes the picture, in the form the panel draws
// (three bytes a pixel become four, as the image control would convert
// them), while the caller goes on drawing. What the caller takes is what
// loadPictureFile (picturefile.h) would have given, converted so: the
// picture or the same failure.
//
// While it lives, this thread is the only one that uses the program's
// decoders (DecoderLauncher::standard(), its servers, DecoderStock): the
// caller loads no picture through them meanwhile. At most twelve decodes are
// on their way at once, holding at most 64 MiB of files in their memories
// (pictures asked for beyond wait their turn); each decode's memory and pipe
// go as soon as its picture is made, so the descriptors it holds stay few
// whatever the caller asks. Where no thread can be started, each picture is
// loaded on the caller's thread when it is asked for.
class PictureLoadThread {
public:
    using Ticket = quint64;

    // Starts the raster decoder server from the calling thread (it dies
    // with the thread that starts it), unless it runs, and then the thread.
    PictureLoadThread();
    // Ends every decode still on its way and waits for the thread.
    ~PictureLoadThread();
    PictureLoadThread(const PictureLoadThread &) = delete;
    PictureLoadThread &operator=(const PictureLoadThread &) = delete;

    // Asks for the picture of `fileName`, whose kind is known by its name,
    // and returns at once; take() or drop() it later.
    Ticket ask(const QString &fileName);
    // Waits for the picture asked for with `ticket`. Returns it; throws
    // Exception as loadPictureFile does. Once a ticket.
    QImage take(Ticket ticket);
    // Forgets the picture asked for with `ticket`: its decode, if on its
    // way, ends.
    void drop(Ticket ticket);

private:
    struct Request {
        Ticket ticket;
        QString fileName;
    };
    struct Result {
        QImage picture;
        std::optional<Exception> failure;
    };
    void run();
    // Hands the caller what came of `ticket`, unless it was dropped.
    void publish(Ticket ticket, Result result);

    std::mutex mutex_;
    std::condition_variable asked_;    // the thread waits here for requests
    std::condition_variable answered_; // the caller waits here for its picture
    std::deque<Request> requests_;
    std::map<Ticket, Result> results_;
    std::set<Ticket> dropped_;
    Ticket nextTicket_ = 1;
    Ticket awaited_ = 0; // the ticket the caller waits for, 0 when none
    bool idle_ = false;  // the thread waits for requests
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brennix
