// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decodeprocess.h"

#include "base/exception.h"
#include "picture/decoderlauncher.h"
#include "picture/decodeserver.h"
#include "picture/picturememory.h"

namespace brennix {
namespace {

int pictureMemoryOf(const QProcess *process)
{
    const auto *memory = process ? process->findChild<PictureMemory *>() : nullptr;
    return memory ? memory->descriptor() : -1;
}

} // namespace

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
    const QProcess *launched = launcher_->launch(
        kind_,
        [this](QProcess *process) {
            process_ = process;
            process_->setParent(this);
            connect(process_, &QProcess::readyReadStandardOutput, this, &PictureDecodeJob::onOutput);
            connect(process_, &QProcess::finished, this, &PictureDecodeJob::onProcessFinished);
            connect(process_, &QProcess::errorOccurred, this, &PictureDecodeJob::onProcessError);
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
    auto *memory = process_->findChild<PictureMemory *>();
    if (memory && memory->putFileBytes(data_)) {
        process_->write(decodeprotocol::requestHeader(kind_, quint32(data_.size()), true));
    } else {
        process_->write(decodeprotocol::requestHeader(kind_, quint32(data_.size())));
        process_->write(data_);
    }
    process_->closeWriteChannel();
    data_ = QByteArray(); // the process's write buffer keeps the bytes it still needs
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
        // The waits run the process's signals (output, end) right here.
        if (process_->state() == QProcess::Starting)
            process_->waitForStarted(left);
        else if (!process_->waitForReadyRead(left) && !finished_ &&
                 !process_->waitForFinished(qMax(1, int(limit - clock.elapsed()))) && !finished_)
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
    while (!finished_ && process_ && process_->bytesAvailable() > 0) {
        const QByteArray chunk = process_->read(1 << 20);
        sawOutput_ = sawOutput_ || !chunk.isEmpty();
        if (parser_.state() == DecodeAnswerParser::State::Malformed)
            continue; // dropped: the process is being killed
        if (parser_.feed(chunk.constData(), chunk.size()) == DecodeAnswerParser::State::Malformed)
            process_->kill(); // its end, reported by QProcess, fails the job
    }
}

void PictureDecodeJob::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    onOutput();
    if (finished_)
        return;
    if (status == QProcess::NormalExit && exitCode == kDecoderNotConfined && !sawOutput_)
        failToStart(QStringLiteral("it could not confine itself"));
    else if (status != QProcess::NormalExit || exitCode != 0)
        fail();
    else if (parser_.state() == DecodeAnswerParser::State::Picture)
        succeed(parser_.pictureFromMemory(pictureMemoryOf(process_)));
    else if (parser_.state() == DecodeAnswerParser::State::Failure)
        fail(parser_.message());
    else
        fail();
}

void PictureDecodeJob::onProcessError(QProcess::ProcessError error)
{
    // Write and read errors come with the process's end, which decides.
    if (error == QProcess::FailedToStart)
        failToStart(process_ ? process_->errorString() : QString());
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
    launcher_->prepareSpare();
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
    launcher_->prepareSpare();
    emit finished();
}

void PictureDecodeJob::stopProcess()
{
    timeout_.stop();
    if (!process_)
        return;
    process_->disconnect(this);
    if (process_->state() == QProcess::NotRunning) {
        process_->deleteLater();
    } else {
        // Killed and left to end on its own: the process object goes when
        // its end is seen, so nothing here waits for it.
        process_->setParent(nullptr);
        connect(process_, &QProcess::finished, process_, &QObject::deleteLater);
        process_->kill();
    }
    process_ = nullptr;
}

QImage decodePictureInChild(PictureKind kind, const QByteArray &data)
{
    PictureDecodeJob job(kind, data);
    return job.waitForPicture();
}

} // namespace brennix
