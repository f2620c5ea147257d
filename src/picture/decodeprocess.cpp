#include "picture/decodeprocess.h"

#include "base/exception.h"
#include "picture/decodeserver.h"
#include "picture/picturememory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace brennix {
namespace {

constexpr int kDefaultTimeoutMs = 10000;

struct DecoderSettings {
    QString program;
    QStringList arguments;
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
    s.spare = newDecoderProcess();
    s.spareProgram = program;
    s.spareArguments = arguments;
    s.spare->start(program, arguments);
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
        fail(); // no decoder in this program
        return;
    }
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
        process_->start(program, arguments);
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
    if (status != QProcess::NormalExit || exitCode != 0)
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
        fail();
}

void PictureDecodeJob::fail(const QString &message)
{
    if (finished_ || cancelled_)
        return;
    stopProcess();
    finished_ = true;
    picture_ = QImage();
    failure_ = isReaderMessage(kind_, message) ? message : pictureFailureMessage(kind_);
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
    settings().program = program;
    settings().arguments = program.isEmpty() ? QStringList() : arguments;
    dropSpare();
}

QString pictureDecoderProgram()
{
    if (!settings().program.isEmpty())
        return settings().program;
    // Another program (a test, a benchmark) would not understand the
    // decoder's argument: it has to name a decoder.
    if (!programServesAsPictureDecoder())
        return QString();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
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
