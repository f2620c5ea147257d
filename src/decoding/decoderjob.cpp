// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderjob.h"

#include "base/exception.h"
#include "decoding/decoderlauncher.h"
#include "decoding/decodermemory.h"
#include "decoding/decoderrun.h"
#include "decoding/decoderstock.h"

#include <climits>
#include <utility>

namespace brennix {

DecoderJob::DecoderJob(PictureKind kind, QByteArray data, QObject *parent, DecoderLauncher *launcher)
    : QObject(parent), kind_(kind), data_(std::move(data)),
      launcher_(launcher ? launcher : &DecoderLauncher::standard())
{
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { fail(); });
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
    if (!memory->isValid() || !memory->putFileBytes(data_)) {
        failToStart(QStringLiteral("the picture memory could not be made"));
        return;
    }
    // The request may end the job at once (and so the run).
    run_->sendRequest(decoderwire::requestHeader(kind_, quint32(data_.size()), true));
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
    // A decoder that closed its answer after a whole one has said all it
    // can: its picture is taken without waiting for the process to end.
    if (!finished_ && run_ && run_->answerClosed() && parser_.isComplete())
        concludeAnswer();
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
    // An answer the child had completed before the server died still counts.
    onOutput();
    if (finished_ || cancelled_)
        return;
    if (askedAgain_) {
        if (reason.isEmpty())
            fail();
        else
            failToStart(reason);
        return;
    }
    askedAgain_ = true;
    parser_ = DecoderAnswerParser();
    sawOutput_ = false;
    launch(); // the lost run goes as the new one takes its place
}

void DecoderJob::concludeAnswer()
{
    const DecoderMemory *memory = run_ ? run_->memory() : nullptr;
    if (parser_.state() == DecoderAnswerParser::State::Picture)
        succeed(parser_.pictureFromMemory(memory ? memory->descriptor() : -1));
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

void DecoderJob::endRun()
{
    timeout_.stop();
    data_ = QByteArray();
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
