// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decodeprocess.h"

#include "base/exception.h"
#include "picture/decoderlauncher.h"
#include "picture/decoderrun.h"
#include "picture/picturememory.h"

#include <utility>

namespace brennix {

PictureDecodeJob::PictureDecodeJob(PictureKind kind, QByteArray data, QObject *parent,
                                   DecoderLauncher *launcher)
    : QObject(parent), kind_(kind), data_(std::move(data)),
      launcher_(launcher ? launcher : &DecoderLauncher::standard())
{
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { fail(); });
}

PictureDecodeJob::~PictureDecodeJob()
{
    stopProcess();
}

void PictureDecodeJob::start()
{
    if (started_)
        return;
    started_ = true;
    timeout_.start(launcher_->timeout());
    QString whyNot;
    const DecoderRun *launched = launcher_->launch(
        kind_,
        [this](DecoderRun *run) {
            run_ = run;
            run_->setParent(this);
            connect(run_, &DecoderRun::outputReady, this, &PictureDecodeJob::onOutput);
            connect(run_, &DecoderRun::ended, this, &PictureDecodeJob::onEnded);
            connect(run_, &DecoderRun::failedToStart, this, &PictureDecodeJob::failToStart);
        },
        &whyNot);
    if (!launched) {
        failToStart(whyNot);
        return;
    }
    if (finished_)
        return; // could not start
    // The bytes go through the picture memory when it takes them: one copy,
    // not a stream of pipe-sized writes the decoder has to keep up with.
    PictureMemory *memory = run_->memory();
    if (memory && memory->isValid() && memory->putFileBytes(data_))
        run_->sendRequest(decodeprotocol::requestHeader(kind_, quint32(data_.size()), true), QByteArray());
    else
        run_->sendRequest(decodeprotocol::requestHeader(kind_, quint32(data_.size())), data_);
    data_ = QByteArray(); // the run keeps the bytes it still needs
}

QImage PictureDecodeJob::waitForPicture()
{
    start();
    QElapsedTimer clock;
    clock.start();
    const int limit = launcher_->timeout();
    while (!finished_ && !cancelled_) {
        const int left = int(limit - clock.elapsed());
        if (left <= 0) {
            fail();
            break;
        }
        // The wait delivers the run's signals (output, end) right here.
        if (run_)
            run_->waitForActivity(left);
        else
            fail();
    }
    if (!failure_.isEmpty())
        throw Exception(failure_);
    if (cancelled_)
        throw EAbort();
    return picture_;
}

void PictureDecodeJob::cancel()
{
    cancelled_ = true;
    stopProcess();
}

void PictureDecodeJob::onOutput()
{
    while (!finished_ && run_) {
        const QByteArray chunk = run_->readOutput();
        if (chunk.isEmpty())
            break;
        sawOutput_ = true;
        if (parser_.state() == DecodeAnswerParser::State::Malformed)
            continue; // dropped: the decoder is being killed
        if (parser_.feed(chunk.constData(), chunk.size()) == DecodeAnswerParser::State::Malformed)
            stopProcess(), fail(); // a decoder that breaks the protocol has nothing more to say
    }
    // A decoder that closed its answer after a whole one has said all it
    // can: its picture is taken without waiting for the process to end.
    if (!finished_ && run_ && run_->answerClosed() && parser_.isComplete())
        concludeAnswer();
}

void PictureDecodeJob::onEnded(int exitCode, bool crashed)
{
    onOutput();
    if (finished_)
        return;
    if (!crashed && exitCode == decodeprotocol::kDecoderNotConfined && !sawOutput_)
        failToStart(QStringLiteral("it could not confine itself"));
    else if (crashed || exitCode != 0)
        fail();
    else
        concludeAnswer();
}

void PictureDecodeJob::concludeAnswer()
{
    const PictureMemory *memory = run_ ? run_->memory() : nullptr;
    if (parser_.state() == DecodeAnswerParser::State::Picture)
        succeed(parser_.pictureFromMemory(memory ? memory->descriptor() : -1));
    else if (parser_.state() == DecodeAnswerParser::State::Failure)
        fail(parser_.message());
    else
        fail();
}

void PictureDecodeJob::failToStart(const QString &reason)
{
    end(QStringLiteral("Picture decoder could not start: %1").arg(reason));
}

void PictureDecodeJob::fail(const QString &message)
{
    end(isReaderMessage(kind_, message) ? message : pictureFailureMessage(kind_));
}

void PictureDecodeJob::end(const QString &failure)
{
    if (finished_ || cancelled_)
        return;
    stopProcess();
    finished_ = true;
    picture_ = QImage();
    failure_ = failure;
    emit finished();
}

void PictureDecodeJob::succeed(const QImage &picture)
{
    if (picture.isNull()) {
        fail(); // the memory does not hold what the answer announced
        return;
    }
    stopProcess();
    finished_ = true;
    picture_ = picture;
    emit finished();
}

void PictureDecodeJob::stopProcess()
{
    timeout_.stop();
    if (!run_)
        return;
    run_->disconnect(this);
    run_->setParent(nullptr);
    std::exchange(run_, nullptr)->abandon();
}

QImage decodePictureInChild(PictureKind kind, const QByteArray &data)
{
    PictureDecodeJob job(kind, data);
    return job.waitForPicture();
}

} // namespace brennix
