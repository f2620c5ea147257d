// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderlauncher.h"

#include "base/privatefiles.h"
#include "decoding/decodercommandrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decoderserver.h"
#include "decoding/decoderserverrun.h"
#include "decoding/decoderstock.h"
#include "decoding/kernelfeatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace brennix {
namespace {

constexpr int kDefaultTimeoutMs = 10000;

} // namespace

// A program opened once, when it is named: every process runs this very
// file, through its descriptor, whatever later happens to the path.
class DecoderLauncher::ProgramImage {
public:
    explicit ProgramImage(const QString &path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Opened first thing at start, the image would get the descriptor
        // that a decoder's picture memory takes over; it moves out of the way.
        if (fd_ <= DecoderMemory::kDecoderDescriptor) {
            const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, DecoderMemory::kDecoderDescriptor + 1);
            ::close(fd_);
            fd_ = moved;
            if (fd_ < 0)
                error_ = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~ProgramImage()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProgramImage(const ProgramImage &) = delete;
    ProgramImage &operator=(const ProgramImage &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    QString error() const { return error_; }
    QString path() const { return path_; }
    // The name that executes the held file. The descriptor is closed on
    // exec, but the kernel resolves this name before it closes anything.
    QString launchPath() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_ = -1;
    QString path_;
    QString error_;
};

DecoderLauncher::DecoderLauncher() : timeoutMs_(kDefaultTimeoutMs) {}

DecoderLauncher::~DecoderLauncher() = default;

DecoderLauncher &DecoderLauncher::standard()
{
    // Never destroyed: the server dies with the program, and no Qt object
    // may be touched after the application object is gone.
    static auto *launcher = new DecoderLauncher;
    return *launcher;
}

void DecoderLauncher::useDecoderBesideProgram()
{
    if (serverImage_)
        return;
    setServerProgram(privateFilePath(QLatin1String(decoderprotocol::kRasterProgram)));
}

void DecoderLauncher::setServerProgram(const QString &path)
{
    server_.reset();
    metafileServer_.reset();
    serverImage_ = std::make_unique<ProgramImage>(path);
    metafileImage_ = std::make_unique<ProgramImage>(
        QFileInfo(path).dir().filePath(QLatin1String(decoderprotocol::kMetafileProgram)));
    if (serverImage_->isOpen()) {
        server_ =
            std::make_unique<DecoderServer>(serverImage_->descriptor(), decoderprotocol::kRasterServerName);
        // Direct: the thread that reads the server's messages (a picture
        // load thread's, pictureloadthread.h) says it, whether or not the
        // main thread's event loop runs.
        QObject::connect(
            server_.get(), &DecoderServer::ready, server_.get(),
            [this] { warnOnceWithoutPrivateRoot(server_.get()); }, Qt::DirectConnection);
    }
    if (metafileImage_->isOpen()) {
        metafileServer_ = std::make_unique<DecoderServer>(metafileImage_->descriptor(),
                                                          decoderprotocol::kMetafileServerName);
        QObject::connect(
            metafileServer_.get(), &DecoderServer::ready, metafileServer_.get(),
            [this] { warnOnceWithoutPrivateRoot(metafileServer_.get()); }, Qt::DirectConnection);
    }
}

QString DecoderLauncher::serverProgram() const
{
    return serverImage_ ? serverImage_->path() : QString();
}

QString DecoderLauncher::serverProgramError() const
{
    return serverImage_ ? serverImage_->error() : QString();
}

QString DecoderLauncher::metafileProgram() const
{
    return metafileImage_ ? metafileImage_->path() : QString();
}

QString DecoderLauncher::metafileProgramError() const
{
    return metafileImage_ ? metafileImage_->error() : QString();
}

void DecoderLauncher::setCommand(const QString &program, const QStringList &arguments)
{
    program_ = program;
    arguments_ = program.isEmpty() ? QStringList() : arguments;
    commandImage_.reset();
    if (!program.isEmpty())
        commandImage_ = std::make_unique<ProgramImage>(program);
}

QString DecoderLauncher::program() const
{
    return program_;
}

QStringList DecoderLauncher::arguments() const
{
    return arguments_;
}

std::unique_ptr<DecoderRun> DecoderLauncher::launch(PictureKind kind, QString *whyNot)
{
    if (commandImage_) {
        if (!commandImage_->isOpen()) {
            *whyNot = commandImage_->error();
            return nullptr;
        }
        return std::make_unique<DecoderCommandRun>(commandImage_->launchPath(), arguments_);
    }
    if (!serverImage_) {
        *whyNot = QStringLiteral("this program has no picture decoder");
        return nullptr;
    }
    // Metafiles go to a server of their own, started for the first one.
    const bool metafile = kind == PictureKind::Metafile;
    DecoderServer *server = metafile ? metafileServer_.get() : server_.get();
    if (!server) {
        *whyNot = metafile ? metafileImage_->error() : serverImage_->error();
        return nullptr;
    }
    warnOnceWithoutLandlock(kind);
    // The run starts the server, if none runs, when it is sent its request.
    return server->newRun(kind);
}

void DecoderLauncher::warnOnceWithoutLandlock(PictureKind kind)
{
    if (warnedNoLandlock_ || kind != PictureKind::Metafile || landlockAbi() > 0)
        return;
    warnedNoLandlock_ = true;
    std::fputs("Brennix: this kernel has no Landlock, so metafiles are decoded without limits on the "
               "files they may read\n",
               stderr);
    std::fflush(stderr);
}

void DecoderLauncher::warnOnceWithoutPrivateRoot(const DecoderServer *server)
{
    if (warnedNoPrivateRoot_ || !server || server->hasPrivateRoot())
        return;
    warnedNoPrivateRoot_ = true;
    std::fputs("Brennix: this system allows no user namespaces here, so picture decoders can see the "
               "names of files they cannot open\n",
               stderr);
    std::fflush(stderr);
}

void DecoderLauncher::prepareServer()
{
    if (!startAhead_ || commandImage_ || !server_ || server_->isRunning())
        return;
    // The first picture's memory and pipe too.
    DecoderStock::standard().topUp();
    QString reason;
    server_->ensureRunning(&reason); // a picture's run will say why
}

bool DecoderLauncher::serverRunning() const
{
    return server_ && server_->isRunning();
}

void DecoderLauncher::setStartAheadEnabled(bool enabled)
{
    startAhead_ = enabled;
    if (!enabled && server_)
        server_->killServer();
    if (!enabled && metafileServer_)
        metafileServer_->killServer();
}

DecoderServer *DecoderLauncher::server() const
{
    return server_.get();
}

DecoderServer *DecoderLauncher::metafileServer() const
{
    return metafileServer_.get();
}

void DecoderLauncher::setTimeout(int milliseconds)
{
    timeoutMs_ = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

int DecoderLauncher::timeout() const
{
    return timeoutMs_;
}

} // namespace brennix
