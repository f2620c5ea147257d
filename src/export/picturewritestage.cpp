// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/picturewritestage.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "export/captureobjects.h"
#include "export/pnglibrary.h"

#include <new>

namespace brennix {

// Turns rendered panels into picture files on a second thread, one at a time. start() fills the
// hand-over fields and sets busy_; run() takes them out, works with the mutex released, then
// stores the outcome and clears busy_, which finish() waits for. One condition variable serves
// both directions, so each waiter tests its own predicate. JPEG bytes pass through the shared
// CaptureJpeg, so two JPEG calls must not overlap.
void compressAndWrite(const QImage &pixels, const QString &fileName, PictureFormat format, LinkRule links,
                      FolderSync folderSync)
{
    if (format == PictureFormat::Png) {
        writeWholeFile(fileName, encodePngThroughLibrary(pixels), links, folderSync);
        return;
    }
    CaptureJpeg &jpeg = captureJpeg();
    jpeg.compress(pixels);
    writeWholeFile(fileName, jpeg.stream(), links, folderSync);
}

void compressAndStage(const QImage &pixels, const QString &fileName, PictureFormat format, LinkRule links,
                      StagedFile &staged)
{
    if (format == PictureFormat::Png) {
        stageWholeFile(fileName, encodePngThroughLibrary(pixels), links, staged);
        return;
    }
    CaptureJpeg &jpeg = captureJpeg();
    jpeg.compress(pixels);
    stageWholeFile(fileName, jpeg.stream(), links, staged);
}

// run() may start before this constructor returns; thread_ is declared last in the class, so the
// mutex and flags it uses already exist.
PictureWriteStage::PictureWriteStage() : thread_([this] { run(); }) {}

PictureWriteStage::~PictureWriteStage()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A failure that finish() has not collected by now is lost with the stage.
        changed_.wait(lock, [this] { return !busy_; });
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PictureWriteStage::start(const QImage &pixels, const QString &fileName, PictureFormat format,
                              LinkRule links, FolderSync folderSync,
                              std::function<void(StagedFile &)> onStaged)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onStaged_ = std::move(onStaged);
        pixels_ = pixels;
        fileName_ = fileName;
        format_ = format;
        links_ = links;
        folderSync_ = folderSync;
        // Nothing here waits for the previous panel; its uncollected failure is dropped, so
        // finish() reports on the new panel alone.
        failure_.reset();
        busy_ = true;
    }
    changed_.notify_all();
}

std::optional<Exception> PictureWriteStage::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    std::optional<Exception> failure = std::move(failure_);
    // A moved-from optional still counts as holding a value; without the reset a second finish()
    // would report a failure again.
    failure_.reset();
    return failure;
}

void PictureWriteStage::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || quit_; });
        // Testing busy_ rather than quit_ means a panel already handed over is written before the
        // thread ends.
        if (!busy_)
            return;
        const QImage pixels = std::move(pixels_);
        pixels_ = QImage();
        const QString fileName = fileName_;
        const PictureFormat format = format_;
        const LinkRule links = links_;
        const FolderSync folderSync = folderSync_;
        const std::function<void(StagedFile &)> onStaged = std::move(onStaged_);
        onStaged_ = nullptr;
        lock.unlock();
        std::optional<Exception> failure;
        StagedFile staged;
        // Nothing may leave the thread: a failure is kept for finish().
        try {
            if (onStaged) {
                compressAndStage(pixels, fileName, format, links, staged);
                if (staged.holdsFile())
                    onStaged(staged);
            } else {
                compressAndWrite(pixels, fileName, format, links, folderSync);
            }
        } catch (const Exception &e) {
            failure = e;
        } catch (const std::bad_alloc &) {
            failure = Exception(QStringLiteral("Out of memory"));
        } catch (const std::exception &e) {
            failure = Exception(QString::fromLocal8Bit(e.what()));
        }
        // The lock stays held until the next wait, after this pass's locals are destroyed, so
        // finish() returns only once the image reference and staged are gone.
        lock.lock();
        failure_ = std::move(failure);
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace brennix
