// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "base/filewrite.h"
#include "base/stagedfile.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brennix {

// The kind of picture file an export writes.
enum class PictureFormat { Jpeg, Png };

// The second stage of a batch: on a thread of its own it compresses a
// rendered panel (JPEG into CaptureJpeg, or PNG) and writes the picture
// file, while the window thread opens and renders the next panel. One panel
// at a time: start() hands one over, finish() waits for it.
class PictureWriteStage {
public:
    PictureWriteStage();
    // Waits for the panel in hand, then ends the thread.
    ~PictureWriteStage();
    PictureWriteStage(const PictureWriteStage &) = delete;
    PictureWriteStage &operator=(const PictureWriteStage &) = delete;

    // Hands over `pixels` (RGB888, shared, not copied: the caller renders
    // the next panel into a new image) to be compressed as `format` and
    // written to `fileName` by writeWholeFile, with `links` and
    // `folderSync`. The previous panel must be finished. The capture objects
    // must exist; while a panel is in hand, only this stage touches
    // CaptureJpeg.
    // With `onStaged`, the file is written by stageWholeFile instead, and a
    // new file still to be named is handed to `onStaged`, on the stage's
    // thread, before the panel counts as finished.
    void start(const QImage &pixels, const QString &fileName, PictureFormat format,
               LinkRule links = LinkRule::Follow, FolderSync folderSync = FolderSync::Now,
               std::function<void(StagedFile &)> onStaged = {});

    // Waits until the panel handed over last is written. Returns the
    // failure ("JPEG error #N", "Cannot create file <name>", "Stream write
    // error", ..., with the file and the system's reason where known), or
    // nothing when it was written or no panel was in hand.
    std::optional<Exception> finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    bool quit_ = false;
    QImage pixels_;
    QString fileName_;
    PictureFormat format_ = PictureFormat::Jpeg;
    LinkRule links_ = LinkRule::Follow;
    FolderSync folderSync_ = FolderSync::Now;
    std::function<void(StagedFile &)> onStaged_;
    std::optional<Exception> failure_;
    std::thread thread_;
};

// Compresses `pixels` as `format` and writes the file, on the calling
// thread: what the stage does with one panel. Throws Exception.
void compressAndWrite(const QImage &pixels, const QString &fileName, PictureFormat format,
                      LinkRule links = LinkRule::Follow, FolderSync folderSync = FolderSync::Now);

// The same, staging the file (stageWholeFile) into `staged`.
void compressAndStage(const QImage &pixels, const QString &fileName, PictureFormat format, LinkRule links,
                      StagedFile &staged);

} // namespace brennix
