// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decoderrun.h"

#include "picture/picturememory.h"

#include <QProcess>

namespace brennix {

CommandRun::CommandRun(const QString &program, const QStringList &arguments, QObject *parent)
    : DecoderRun(parent), process_(new QProcess(this)), memory_(new PictureMemory(this))
{
    process_->setStandardErrorFile(QProcess::nullDevice());
    if (memory_->isValid()) {
        const int fd = memory_->descriptor();
        process_->setChildProcessModifier([fd] { PictureMemory::inheritAsDecoderDescriptor(fd); });
    }
    connect(process_, &QProcess::readyReadStandardOutput, this, &DecoderRun::outputReady);
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        emit ended(exitCode, status != QProcess::NormalExit);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Write and read errors come with the process's end, which decides.
        if (error == QProcess::FailedToStart)
            emit failedToStart(process_->errorString());
    });
    process_->start(program, arguments);
}

void CommandRun::sendRequest(const QByteArray &header, const QByteArray &bytes)
{
    process_->write(header);
    if (!bytes.isEmpty())
        process_->write(bytes);
    process_->closeWriteChannel();
}

QByteArray CommandRun::readOutput()
{
    return process_->read(1 << 20);
}

bool CommandRun::waitForActivity(int milliseconds)
{
    // The waits run the process's signals (output, end) right here.
    if (process_->state() == QProcess::Starting)
        return process_->waitForStarted(milliseconds);
    if (process_->state() == QProcess::NotRunning)
        return false;
    return process_->waitForReadyRead(milliseconds) || process_->state() == QProcess::NotRunning ||
           process_->waitForFinished(milliseconds);
}

void CommandRun::abandon()
{
    disconnect(process_, nullptr, this, nullptr);
    if (process_->state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    // Killed and left to end on its own: the object goes when the end is
    // seen, so nothing here waits for it.
    setParent(nullptr);
    connect(process_, &QProcess::finished, this, &QObject::deleteLater);
    process_->kill();
}

} // namespace brennix
