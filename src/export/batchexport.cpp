// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/batchexport.h"

#include "base/exception.h"
#include "base/outsidetext.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <map>

namespace brennix {
namespace {

QString pictureNameFor(const QString &record, PictureFormat format)
{
    // The record's own file name, its last extension dropped: "a.v2.BX"
    // gives "a.v2.jpg".
    const QString name = record.mid(record.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QLatin1Char('.') + pictureFileExtension(format);
}

// Marks every target whose picture an earlier target writes already.
void markRepeats(ExportPlan &plan)
{
    // Keyed by the absolute name, so "out/a.jpg" and "out//a.jpg" meet.
    std::map<QString, int> firstWriter;
    for (std::size_t k = 0; k < plan.targets.size(); ++k) {
        ExportTarget &target = plan.targets[k];
        if (!target.problem.isEmpty())
            continue;
        const QString key = QFileInfo(target.picture).absoluteFilePath();
        const auto [it, inserted] = firstWriter.emplace(key, int(k));
        if (!inserted)
            target.sameAs = it->second;
    }
}

QString plainNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("The file name is empty.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("The file name \"%1\" is not a plain name.").arg(name);
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("The file name \"%1\" has a folder part.").arg(name);
    if (holdsHiddenCharacter(name))
        return QStringLiteral("The file name \"%1\" holds a control or invisible character.").arg(name);
    return {};
}

} // namespace

QString pictureFileExtension(PictureFormat format)
{
    return format == PictureFormat::Png ? QStringLiteral("png") : QStringLiteral("jpg");
}

ExportPlan planExport(const QString &out, const QStringList &records, PictureFormat folderFormat)
{
    ExportPlan plan;
    const bool intoFolder = records.size() > 1 || out.endsWith(QLatin1Char('/')) || QFileInfo(out).isDir();
    if (!intoFolder) {
        const PictureFormat format = out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                                         ? PictureFormat::Png
                                         : PictureFormat::Jpeg;
        for (const QString &record : records)
            plan.targets.push_back({record, out, format, -1, {}, -1});
        return plan;
    }
    plan.folder = out;
    const QDir folder(out);
    for (const QString &record : records) {
        const QString name = pictureNameFor(record, folderFormat);
        ExportTarget target{record, folder.filePath(name), folderFormat, -1, {}, -1};
        if (holdsHiddenCharacter(name)) {
            target.problem =
                QStringLiteral("The file name \"%1\" holds a control or invisible character.").arg(name);
            target.picture.clear();
        }
        plan.targets.push_back(std::move(target));
    }
    markRepeats(plan);
    return plan;
}

ExportPlan planTableExport(const QString &out, const QStringList &labels,
                           const std::optional<QStringList> &names, PictureFormat format)
{
    ExportPlan plan;
    plan.folder = out;
    const QDir folder(out);
    const int width = int(QString::number(labels.size()).size());
    const QString extension = QLatin1Char('.') + pictureFileExtension(format);
    for (int k = 0; k < labels.size(); ++k) {
        ExportTarget target{labels[k], {}, format, -1, {}, k};
        const QString name =
            names ? names->at(k) : QStringLiteral("%1").arg(k + 1, width, 10, QLatin1Char('0'));
        target.problem = plainNameProblem(name);
        if (target.problem.isEmpty())
            target.picture = folder.filePath(name + extension);
        plan.targets.push_back(std::move(target));
    }
    markRepeats(plan);
    return plan;
}

int exportBatch(const ExportPlan &plan, QWidget *image1, const BatchExportSteps &steps)
{
    if (!plan.folder.isEmpty() && !QFileInfo(plan.folder).isDir()) {
        // When the folder cannot be made, every write below fails with its
        // own message.
        QDir().mkpath(plan.folder);
    }
    // The folder's names may come from anyone who can write there (a shared
    // folder, an unpacked archive); a name the user gave is used as typed.
    const LinkRule links = plan.folder.isEmpty() ? LinkRule::Follow : LinkRule::Refuse;
    const FolderSync folderSync = plan.folder.isEmpty() ? FolderSync::Now : FolderSync::Later;
    int started = 0;
    const int total = int(plan.targets.size());
    int failed = 0;
    PictureWriteStage stage;
    const ExportTarget *inStage = nullptr;
    int inStageIndex = -1;

    // A folder's pictures wait in a chunk for one sync of their file system
    // (one sync per picture would be a quarter of a batch's time on a disk).
    // A full chunk is synced and named on a thread of its own while the
    // next one is written; the stage's thread hands it over, and waits for
    // the chunk before it first. Each of the window thread and the stage's
    // touches the chunks and the failures only while the other waits
    // (finish() orders them).
    const bool chunked = folderSync == FolderSync::Later && plan.filesPerSync > 0;
    struct Waiting {
        int index;
        StagedFile file;
        std::optional<Exception> naming; // why a new name could not be given at once
    };
    struct Report {
        int index;
        QString record;
        Exception failure;
    };
    struct Synced {
        std::vector<Report> reports;
        bool named = false;
    };
    std::vector<Waiting> chunk;
    std::future<Synced> syncing;
    int syncingFrom = -1; // the first target of the chunk being synced
    bool namedAny = false;
    // Failures wait while an earlier target's file still waits for its
    // name, so that they are reported in the targets' order.
    std::vector<Report> reports;
    auto syncAndName = [&plan](std::vector<Waiting> files) {
        Synced done;
        std::optional<Exception> syncFailure;
        try {
            syncFileSystem(plan.folder);
        } catch (const Exception &e) {
            syncFailure = e;
        }
        // Named only once their data are on disk. The next chunk's sync puts
        // these names on disk too; the folder is synced after the last.
        for (Waiting &w : files) {
            const ExportTarget &target = plan.targets[std::size_t(w.index)];
            try {
                if (w.naming)
                    throw *w.naming;
                if (syncFailure) {
                    w.file.discard();
                    Exception e(QStringLiteral("Stream write error"));
                    e.withCause(target.picture, syncFailure->reason());
                    throw e;
                }
                commitStagedFile(w.file);
                done.named = true;
            } catch (const Exception &e) {
                done.reports.push_back({w.index, target.record, e});
            }
        }
        return done;
    };
    auto awaitSyncing = [&] {
        if (!syncing.valid())
            return;
        Synced done = syncing.get();
        namedAny = namedAny || done.named;
        for (Report &r : done.reports)
            reports.push_back(std::move(r));
        syncingFrom = -1;
    };
    auto flushChunk = [&] {
        awaitSyncing();
        if (chunk.empty())
            return;
        syncingFrom = chunk.front().index;
        syncing = std::async(std::launch::async, syncAndName, std::move(chunk));
        chunk.clear();
    };
    auto emitReports = [&] {
        int waitingFrom = total + 1;
        if (syncingFrom >= 0)
            waitingFrom = syncingFrom;
        else if (!chunk.empty())
            waitingFrom = chunk.front().index;
        std::stable_sort(reports.begin(), reports.end(),
                         [](const Report &a, const Report &b) { return a.index < b.index; });
        auto r = reports.begin();
        for (; r != reports.end() && r->index < waitingFrom; ++r) {
            ++failed;
            steps.reportFailure(r->record, r->failure);
        }
        reports.erase(reports.begin(), r);
    };
    auto report = [&](int index, const QString &record, const Exception &failure) {
        reports.push_back({index, record, failure});
        emitReports();
    };
    // The panel in the second stage is reported before the one just drawn,
    // so messages come in the batch's order.
    auto finishStage = [&] {
        const std::optional<Exception> failure = stage.finish();
        if (inStage && failure)
            report(inStageIndex, inStage->record, *failure);
        emitReports();
        inStage = nullptr;
    };
    for (int i = 0; i < total; ++i) {
        const ExportTarget &target = plan.targets[std::size_t(i)];
        if (steps.reportProgress)
            steps.reportProgress(i, total, target.record);
        std::optional<Exception> failure;
        QImage pixels;
        try {
            if (!target.problem.isEmpty())
                throw Exception(target.problem);
            if (target.sameAs >= 0)
                throw Exception(QStringLiteral("%1 is already the picture of %2")
                                    .arg(target.picture, plan.targets[std::size_t(target.sameAs)].record));
            steps.loadRecord(target);
            QImage &surface = captureBitmap().surface();
            renderPanel(image1, surface);
            // Shared with the stage, not copied: the next drawing gives the
            // surface a new image, and writing into this one would detach.
            pixels = surface;
        } catch (const Exception &e) {
            failure = e;
        }
        finishStage();
        if (failure) {
            report(i, target.record, *failure);
            continue;
        }
        std::function<void(StagedFile &)> onStaged;
        if (chunked)
            onStaged = [&, i](StagedFile &file) {
                // A name that held no file gets its picture at once: there is
                // no old file to keep until the new bytes are on disk, and the
                // chunk's sync still comes before the batch says it is done.
                // Only replacements wait unnamed, so a table of new pictures
                // holds no descriptor per waiting picture.
                std::optional<Exception> naming;
                if (!file.old) {
                    try {
                        commitStagedFile(file);
                    } catch (const Exception &e) {
                        naming = e;
                    }
                }
                chunk.push_back({i, std::move(file), std::move(naming)});
                if (int(chunk.size()) >= plan.filesPerSync)
                    flushChunk();
            };
        stage.start(pixels, target.picture, target.format, links, folderSync, std::move(onStaged));
        inStage = &target;
        inStageIndex = i;
        ++started;
    }
    finishStage();
    if (chunked) {
        flushChunk();
        awaitSyncing();
        if (namedAny) {
            try {
                syncFolder(plan.folder);
            } catch (const Exception &e) {
                reports.push_back({total, plan.folder, e});
            }
        }
        emitReports();
    } else if (folderSync == FolderSync::Later && started > 0) {
        // The pictures' names reach the disk together: one sync of the
        // folder for the whole batch, before it is reported done.
        try {
            syncFolder(plan.folder);
        } catch (const Exception &e) {
            ++failed;
            steps.reportFailure(plan.folder, e);
        }
    }
    return failed;
}

} // namespace brennix
