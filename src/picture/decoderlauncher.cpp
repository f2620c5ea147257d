// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decoderlauncher.h"

#include "picture/decoderconfinement.h"
#include "picture/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace brennix {
namespace {

constexpr int kDefaultTimeoutMs = 10000;

QStringList ownDecoderArguments()
{
    return {QString::fromLatin1(kPictureDecoderArgument)};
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

} // namespace

// A decoder program opened once, when it is named: every decoder runs this
// very file, through its descriptor, whatever later happens to the path.
// (A path looked up at each start would run whatever was put there since.)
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
        // that a starting decoder's picture memory takes over; it moves out
        // of the way.
        if (fd_ <= PictureMemory::kDecoderDescriptor) {
            const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, PictureMemory::kDecoderDescriptor + 1);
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
    // Why it could not be opened.
    QString error() const { return error_; }
    // The name it was opened by, for showing only.
    QString path() const { return path_; }
    void setPath(const QString &path) { path_ = path; }
    // The name that executes the held file. The descriptor is closed on
    // exec, but the kernel resolves this name before it closes anything.
    QString launchPath() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_ = -1;
    QString path_;
    QString error_;
};

DecoderLauncher::DecoderLauncher() : timeoutMs_(kDefaultTimeoutMs) {}

DecoderLauncher::~DecoderLauncher()
{
    dropSpare();
}

DecoderLauncher &DecoderLauncher::standard()
{
    // Never destroyed: a waiting decoder ends by itself with the program,
    // and no QProcess may be touched after the application object is gone.
    static auto *launcher = new DecoderLauncher;
    return *launcher;
}

void DecoderLauncher::serveFromOwnProgram()
{
    servesItself_ = true;
    if (ownImage_)
        return;
    // /proc/self/exe names the file the process was started from even when
    // that path now holds another file or none.
    ownImage_ = std::make_unique<ProgramImage>(QStringLiteral("/proc/self/exe"));
    // The program's path at start: the name to show, and the same for every
    // decoder, however the file changes later.
    const QString started = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!started.isEmpty())
        ownImage_->setPath(started);
}

void DecoderLauncher::setCommand(const QString &program, const QStringList &arguments)
{
    program_ = program;
    arguments_ = program.isEmpty() ? QStringList() : arguments;
    namedImage_.reset();
    if (!program.isEmpty())
        namedImage_ = std::make_unique<ProgramImage>(program);
    dropSpare();
}

QString DecoderLauncher::program() const
{
    if (!program_.isEmpty())
        return program_;
    // Another program (a test, a benchmark) would not understand the
    // decoder's argument: it has to name a decoder.
    return servesItself_ && ownImage_ ? ownImage_->path() : QString();
}

QStringList DecoderLauncher::arguments() const
{
    return program_.isEmpty() ? ownDecoderArguments() : arguments_;
}

const DecoderLauncher::ProgramImage &DecoderLauncher::decoderImage()
{
    return program_.isEmpty() ? *ownImage_ : *namedImage_;
}

QProcess *DecoderLauncher::launch(PictureKind kind, const std::function<void(QProcess *)> &attach,
                                  QString *whyNot)
{
    if (program().isEmpty()) {
        *whyNot = QStringLiteral("this program has no picture decoder");
        return nullptr;
    }
    const ProgramImage &image = decoderImage();
    if (!image.isOpen()) {
        *whyNot = image.error();
        return nullptr;
    }
    warnOnceWithoutLandlock(kind);
    if (keepSpare()) {
        QProcess *spare = std::exchange(spare_, nullptr);
        attach(spare);
        return spare;
    }
    QProcess *process = newDecoderProcess();
    attach(process);
    process->start(image.launchPath(), arguments());
    return process;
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

// Only the program's own decoder is started ahead: it does nothing before
// its request comes. (A test's fake decoder may act at once.)
bool DecoderLauncher::spareAllowed() const
{
    return sparesEnabled_ && !program().isEmpty() && arguments() == ownDecoderArguments();
}

bool DecoderLauncher::keepSpare()
{
    if (spare_ && (spare_->state() == QProcess::NotRunning || spareProgram_ != program() ||
                   spareArguments_ != arguments()))
        dropSpare();
    return spare_ != nullptr;
}

void DecoderLauncher::dropSpare()
{
    if (!spare_)
        return;
    QProcess *spare = std::exchange(spare_, nullptr);
    if (spare->state() == QProcess::NotRunning) {
        spare->deleteLater();
    } else {
        QObject::connect(spare, &QProcess::finished, spare, &QObject::deleteLater);
        spare->kill();
    }
}

void DecoderLauncher::prepareSpare()
{
    if (keepSpare() || !spareAllowed())
        return;
    const ProgramImage &image = decoderImage();
    if (!image.isOpen())
        return; // the job will say why
    spare_ = newDecoderProcess();
    spareProgram_ = program();
    spareArguments_ = arguments();
    spare_->start(image.launchPath(), spareArguments_);
}

bool DecoderLauncher::spareWaiting() const
{
    return spare_ && spare_->state() != QProcess::NotRunning;
}

void DecoderLauncher::setSparesEnabled(bool enabled)
{
    sparesEnabled_ = enabled;
    if (!enabled)
        dropSpare();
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
