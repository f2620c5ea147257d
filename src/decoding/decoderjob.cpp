// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderjob.h"

#include "base/exception.h"
#include "decoding/decoderlauncher.h"
#include "decoding/decodermemory.h"
#include "decoding/decoderrun.h"
#include "decoding/decoderstock.h"

#include "picture/picturelimits.h"

#include <climits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace brennix {

DecoderJob::DecoderJob(PictureKind kind, QByteArray data, QObject *parent, DecoderLauncher *launcher)
    : QObject(parent), kind_(kind), data_(std::move(data)),
      launcher_(launcher ? launcher : &DecoderLauncher::standard())
{
    fileBytes_ = data_.size();
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { fail(); });
}

DecoderJob::DecoderJob(PictureKind kind, RegularFile file, QObject *parent, DecoderLauncher *launcher)
    : DecoderJob(kind, QByteArray(), parent, launcher)
{
    fromFile_ = true;
    file_ = file.fd;
    filePath_ = file.path;
    fileInfo_ = file.info;
    if (file_ >= 0 && (fileInfo_.st_mode != 0 || ::fstat(file_, &fileInfo_) == 0) &&
        S_ISREG(fileInfo_.st_mode))
        fileBytes_ = qBound(qint64(0), qint64(fileInfo_.st_size), kMaxPictureFileBytes);
    else
        fileInfo_.st_mode = 0; // copies fail: "Stream read error"
}

DecoderJob::~DecoderJob()
{
    endRun();
    // A table's answers come in bunches and its next pictures start as each
    // is taken: the stock is topped up here as well as at each answer.
    if (started_)
        DecoderStock::standard().topUp();
}

void DecoderJob::start()
{
    begin(true);
}

void DecoderJob::startForWait()
{
    begin(false);
}

void DecoderJob::begin(bool watched)
{
    if (started_)
        return;
    started_ = true;
    watched_ = watched;
    deadline_ = QDeadlineTimer(launcher_->timeout());
    if (watched_)
        timeout_.start(launcher_->timeout());
    launch();
}

void DecoderJob::launch()
{
    QString whyNot;
    run_ = launcher_->launch(kind_, &whyNot);
    if (!run_) {
        failToStart(whyNot);
        return;
    }
    connect(run_.get(), &DecoderRun::outputReady, this, &DecoderJob::onOutput);
    connect(run_.get(), &DecoderRun::ended, this, &DecoderJob::onEnded);
    connect(run_.get(), &DecoderRun::failedToStart, this, &DecoderJob::failToStart);
    connect(run_.get(), &DecoderRun::serverLost, this, &DecoderJob::onServerLost);
    // The bytes go through the picture memory: one copy, not a stream of
    // pipe-sized writes the decoder has to keep up with.
    DecoderMemory *memory = run_->memory();
    qint64 bytes = data_.size();
    if (fromFile_ && memory->isValid()) {
        // The second server's copy must be the first one's.
        const qint64 copied =
            file_ >= 0 && S_ISREG(fileInfo_.st_mode) ? memory->putFileFrom(file_, fileBytes_) : -1;
        // Held no longer than the copy: a table's loads ahead keep no file
        // open while they wait.
        closeFile();
        if (copied < 0 || (copiedBytes_ >= 0 && copied != copiedBytes_)) {
            if (copiedBytes_ < 0)
                end(QStringLiteral("Stream read error"));
            else
                fail();
            return;
        }
        if (copiedBytes_ < 0) {
            // The time-out is the decoder's: it counts from when the bytes
            // are in place, as for bytes read before the job.
            deadline_ = QDeadlineTimer(launcher_->timeout());
            if (watched_)
                timeout_.start(launcher_->timeout());
        }
        copiedBytes_ = bytes = copied;
    } else if (!memory->isValid() || !memory->putFileBytes(data_)) {
        failToStart(QStringLiteral("the picture memory could not be made"));
        return;
    }
    // The request may end the job at once (and so the run).
    run_->sendRequest(decoderwire::requestHeader(kind_, quint32(bytes), true));
    if (run_ && watched_)
        run_->watchFromEventLoop();
}

QImage DecoderJob::waitForPicture()
{
    startForWait();
    while (!finished_ && !cancelled_) {
        const qint64 left = deadline_.remainingTime();
        if (left <= 0) {
            fail();
            break;
        }
        // The wait delivers the run's signals (output, end) right here.
        if (run_)
            run_->waitForActivity(int(qMin<qint64>(left, INT_MAX)));
        else
            fail();
    }
    if (!failure_.isEmpty())
        throw Exception(failure_);
    if (cancelled_)
        throw EAbort();
    return picture_;
}

void DecoderJob::cancel()
{
    cancelled_ = true;
    endRun();
}

void DecoderJob::onOutput()
{
    while (!finished_ && run_) {
        const QByteArray chunk = run_->readOutput();
        if (chunk.isEmpty())
            break;
        sawOutput_ = true;
        if (parser_.feed(chunk.constData(), chunk.size()) == DecoderAnswerParser::State::Malformed) {
            fail(); // a decoder that breaks the protocol has nothing more to say
            return;
        }
    }
}

void DecoderJob::onEnded(int exitCode, bool crashed)
{
    onOutput();
    if (finished_ || cancelled_)
        return;
    if (!crashed && exitCode == decoderwire::kDecoderNotConfined && !sawOutput_)
        failToStart(QStringLiteral("it could not confine itself"));
    else if (crashed || exitCode != 0)
        fail();
    else
        concludeAnswer();
}

void DecoderJob::onServerLost(const QString &reason)
{
    if (finished_ || cancelled_)
        return;
    if (askedAgain_) {
        if (reason.isEmpty())
            fail();
        else
            failToStart(reason);
        return;
    }
    if (fromFile_ && !reopenUnchanged()) {
        fail(); // its bytes now may not be the ones the picture was asked for
        return;
    }
    askedAgain_ = true;
    parser_ = DecoderAnswerParser();
    sawOutput_ = false;
    launch(); // the lost run goes as the new one takes its place
}

void DecoderJob::concludeAnswer()
{
    DecoderMemory *memory = run_ ? run_->memory() : nullptr;
    if (parser_.state() == DecoderAnswerParser::State::Picture)
        succeed(memory ? parser_.pictureFrom(*memory, run_->memoryReleased()) : QImage());
    else if (parser_.state() == DecoderAnswerParser::State::Failure)
        fail(parser_.message());
    else
        fail();
}

void DecoderJob::failToStart(const QString &reason)
{
    end(QStringLiteral("Picture decoder could not start: %1").arg(reason));
}

void DecoderJob::fail(const QString &message)
{
    end(isReaderMessage(kind_, message) ? message : pictureFailureMessage(kind_));
}

void DecoderJob::end(const QString &failure)
{
    if (finished_ || cancelled_)
        return;
    endRun();
    finished_ = true;
    picture_ = QImage();
    failure_ = failure;
    emit finished();
}

void DecoderJob::succeed(const QImage &picture)
{
    if (picture.isNull()) {
        fail(); // the memory does not hold what the answer announced
        return;
    }
    endRun();
    finished_ = true;
    picture_ = picture;
    emit finished();
}

bool DecoderJob::fileUnchanged() const
{
    struct stat now {};
    const auto same = [](const timespec &a, const timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return ::fstat(file_, &now) == 0 && now.st_dev == fileInfo_.st_dev && now.st_ino == fileInfo_.st_ino &&
           now.st_size == fileInfo_.st_size && same(now.st_mtim, fileInfo_.st_mtim) &&
           same(now.st_ctim, fileInfo_.st_ctim);
}

bool DecoderJob::reopenUnchanged()
{
    closeFile();
    if (filePath_.isEmpty() || !S_ISREG(fileInfo_.st_mode))
        return false;
    file_ = ::open(filePath_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file_ >= 0 && fileUnchanged())
        return true;
    closeFile();
    return false;
}

void DecoderJob::closeFile()
{
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
}

void DecoderJob::endRun()
{
    timeout_.stop();
    data_ = QByteArray();
    closeFile();
    if (!run_)
        return;
    run_.reset();
    // The next picture's memory and pipe are made now, between pictures.
    DecoderStock::standard().topUp();
}

QImage decodePictureInChild(PictureKind kind, const QByteArray &data)
{
    DecoderJob job(kind, data);
    return job.waitForPicture();
}

} // namespace brennix
