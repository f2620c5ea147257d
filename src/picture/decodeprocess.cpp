// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decodeprocess.h"

#include "base/exception.h"
#include "picture/decoderconfinement.h"
#include "picture/decodeserver.h"
#include "picture/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace brennix {
namespace {

constexpr int kDefaultTimeoutMs = 10000;

// A decoder program opened once, when it is named: every decoder runs this
// very file, through its descriptor, whatever later happens to the path.
// (A path looked up at each start would run whatever was put there since.)
struct ProgramImage {
    int fd = -1;
    QString path;  // as it was named, for showing only
    QString error; // why it could not be opened

    // Opens `path` for running it later; any image held before is closed.
    void open(const QString &path)
    {
        close();
        this->path = path;
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Opened first thing at start, the image would get the descriptor
        // that a starting decoder's picture memory takes over; it moves out
        // of the way.
        if (fd <= PictureMemory::kDecoderDescriptor) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, PictureMemory::kDecoderDescriptor + 1);
            ::close(fd);
            fd = moved;
            if (fd < 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        error.clear();
    }
    // The name that executes the held file. The descriptor is closed on
    // exec, but the kernel resolves this name before it closes anything.
    QString launchPath() const { return QStringLiteral("/proc/self/fd/%1").arg(fd); }
};

// The image of this very program, opened at start from /proc/self/exe,
// which names the file the process was started from even when that path now
// holds another file or none.
ProgramImage &ownImage()
{
    static ProgramImage image;
    return image;
}

struct DecoderSettings {
    QString program;
    QStringList arguments;
    ProgramImage namedImage; // the image of `program` when one is named
    int timeoutMs = kDefaultTimeoutMs;
    bool sparesEnabled = true;
    // A decoder started ahead of need, waiting for its request, and the
    // command it was started with.
    QProcess *spare = nullptr;
    QString spareProgram;
    QStringList spareArguments;
};

DecoderSettings &settings()
{
    static DecoderSettings s;
    return s;
}

// Only a message the reader of that kind really uses gets through to the
// error box; anything else the decoder says is replaced by the reader's own.
bool isReaderMessage(PictureKind kind, const QString &message)
{
    switch (kind) {
    case PictureKind::Bitmap:
        return message == pictureFailureMessage(kind) || message == QLatin1String("Stream read error");
    case PictureKind::Icon:
    case PictureKind::Metafile: return message == pictureFailureMessage(kind);
    case PictureKind::Jpeg: {
        static const QRegularExpression jpegError(QStringLiteral("^JPEG error #[0-9]{1,3}$"));
        return jpegError.match(message).hasMatch();
    }
    case PictureKind::Unknown: break;
    }
    return false;
}

// Each decoder process comes with the picture memory it answers in
// (picturememory.h), a child of the process object.
QProcess *newDecoderProcess()
{
    auto *process = new QProcess;
    process->setStandardErrorFile(QProcess::nullDevice());
    auto *memory = new PictureMemory(process);
    if (memory->isValid()) {
        const int fd = memory->descriptor();
        process->setChildProcessModifier([fd] { PictureMemory::inheritAsDecoderDescriptor(fd); });
    }
    return process;
}

int pictureMemoryOf(const QProcess *process)
{
    const auto *memory = process ? process->findChild<PictureMemory *>() : nullptr;
    return memory ? memory->descriptor() : -1;
}

void dropSpare()
{
    DecoderSettings &s = settings();
    if (!s.spare)
        return;
    QProcess *spare = s.spare;
    s.spare = nullptr;
    if (spare->state() == QProcess::NotRunning) {
        spare->deleteLater();
    } else {
        QObject::connect(spare, &QProcess::finished, spare, &QObject::deleteLater);
        spare->kill();
    }
}

// The image that decoders are started from: the named program's, or this
// program's own.
const ProgramImage &decoderImage()
{
    if (!settings().program.isEmpty())
        return settings().namedImage;
    holdOwnProgramImage();
    return ownImage();
}

// Without Landlock a metafile decode can read any file the user can (the
// rest of the confinement still holds); the decoder cannot tell anyone, as
// its standard error is closed, so the program does, once.
void warnOnceWithoutLandlock(PictureKind kind)
{
    static bool warned = false;
    if (warned || kind != PictureKind::Metafile || landlockAbi() > 0)
        return;
    warned = true;
    std::fputs("Brennix: this kernel has no Landlock, so metafiles are decoded without limits on the "
               "files they may read\n",
               stderr);
    std::fflush(stderr);
}

// Only the program's own decoder is started ahead: it does nothing before
// its request comes. (A test's fake decoder may act at once.)
bool spareAllowed(const QString &program, const QStringList &arguments)
{
    return settings().sparesEnabled && !program.isEmpty() &&
           arguments == QStringList{QString::fromLatin1(kPictureDecoderArgument)};
}

// Drops the waiting decoder unless it still runs and was started with this
// command; returns whether one is left.
bool keepSpareFor(const QString &program, const QStringList &arguments)
{
    DecoderSettings &s = settings();
    if (s.spare && (s.spare->state() == QProcess::NotRunning || s.spareProgram != program ||
                    s.spareArguments != arguments))
        dropSpare();
    return s.spare != nullptr;
}

// The waiting decoder if it was started with this command and still runs.
QProcess *takeSpare(const QString &program, const QStringList &arguments)
{
    DecoderSettings &s = settings();
    if (!keepSpareFor(program, arguments))
        return nullptr;
    QProcess *spare = s.spare;
    s.spare = nullptr;
    return spare;
}

} // namespace

void preparePictureDecoder()
{
    DecoderSettings &s = settings();
    const QString program = pictureDecoderProgram();
    const QStringList arguments = pictureDecoderArguments();
    if (keepSpareFor(program, arguments) || !spareAllowed(program, arguments))
        return;
    const ProgramImage &image = decoderImage();
    if (image.fd < 0)
        return; // the job will say why
    s.spare = newDecoderProcess();
    s.spareProgram = program;
    s.spareArguments = arguments;
    s.spare->start(image.launchPath(), arguments);
}

bool pictureDecoderSpareWaiting()
{
    const QProcess *spare = settings().spare;
    return spare && spare->state() != QProcess::NotRunning;
}

void setPictureDecoderSparesEnabled(bool enabled)
{
    settings().sparesEnabled = enabled;
    if (!enabled)
        dropSpare();
}

PictureDecodeJob::PictureDecodeJob(PictureKind kind, QByteArray data, QObject *parent)
    : QObject(parent), kind_(kind), data_(std::move(data))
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
    const QString program = pictureDecoderProgram();
    const QStringList arguments = pictureDecoderArguments();
    if (program.isEmpty()) {
        failToStart(QStringLiteral("this program has no picture decoder"));
        return;
    }
    const ProgramImage &image = decoderImage();
    if (image.fd < 0) {
        failToStart(image.error);
        return;
    }
    warnOnceWithoutLandlock(kind_);
    process_ = takeSpare(program, arguments);
    const bool waiting = process_ != nullptr;
    if (!waiting)
        process_ = newDecoderProcess();
    process_->setParent(this);
    connect(process_, &QProcess::readyReadStandardOutput, this, &PictureDecodeJob::onOutput);
    connect(process_, &QProcess::finished, this, &PictureDecodeJob::onProcessFinished);
    connect(process_, &QProcess::errorOccurred, this, &PictureDecodeJob::onProcessError);
    timeout_.start(pictureDecoderTimeout());
    if (!waiting)
        process_->start(image.launchPath(), arguments);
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
    const int limit = pictureDecoderTimeout();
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
    preparePictureDecoder();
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
    preparePictureDecoder();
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

void setPictureDecoderCommand(const QString &program, const QStringList &arguments)
{
    DecoderSettings &s = settings();
    s.program = program;
    s.arguments = program.isEmpty() ? QStringList() : arguments;
    if (program.isEmpty())
        s.namedImage.close();
    else
        s.namedImage.open(program);
    dropSpare();
}

void holdOwnProgramImage()
{
    ProgramImage &image = ownImage();
    if (image.fd >= 0 || !image.error.isEmpty())
        return;
    image.open(QStringLiteral("/proc/self/exe"));
    // The program's path at start: the name to show, and the same for every
    // decoder, however the file changes later.
    const QString started = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!started.isEmpty())
        image.path = started;
}

QString pictureDecoderProgram()
{
    if (!settings().program.isEmpty())
        return settings().program;
    // Another program (a test, a benchmark) would not understand the
    // decoder's argument: it has to name a decoder.
    if (!programServesAsPictureDecoder())
        return QString();
    holdOwnProgramImage();
    return ownImage().path;
}

QStringList pictureDecoderArguments()
{
    if (!settings().program.isEmpty())
        return settings().arguments;
    return {QString::fromLatin1(kPictureDecoderArgument)};
}

void setPictureDecoderTimeout(int milliseconds)
{
    settings().timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

int pictureDecoderTimeout()
{
    return settings().timeoutMs;
}

} // namespace brennix
