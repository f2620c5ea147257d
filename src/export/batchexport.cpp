#include "export/batchexport.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace brennix {
namespace {

QString pictureNameFor(const QString &record)
{
    // The record's own file name, its last extension dropped: "a.v2.BX"
    // gives "a.v2.jpg".
    const QString name = record.mid(record.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".jpg");
}

} // namespace

ExportPlan planExport(const QString &out, const QStringList &records)
{
    ExportPlan plan;
    const bool intoFolder = records.size() > 1 || out.endsWith(QLatin1Char('/')) || QFileInfo(out).isDir();
    if (!intoFolder) {
        for (const QString &record : records)
            plan.targets.push_back({record, out, -1});
        return plan;
    }
    plan.folder = out;
    const QDir folder(out);
    // Keyed by the absolute name, so "out/a.jpg" and "out//a.jpg" meet.
    std::map<QString, int> firstWriter;
    for (const QString &record : records) {
        ExportTarget target{record, folder.filePath(pictureNameFor(record)), -1};
        const QString key = QFileInfo(target.picture).absoluteFilePath();
        const auto [it, inserted] = firstWriter.emplace(key, int(plan.targets.size()));
        if (!inserted)
            target.sameAs = it->second;
        plan.targets.push_back(std::move(target));
    }
    return plan;
}

int exportBatch(const ExportPlan &plan, QWidget *image1, const BatchExportSteps &steps)
{
    if (!plan.folder.isEmpty() && !QFileInfo(plan.folder).isDir()) {
        // When the folder cannot be made, every write below fails with its
        // own message.
        QDir().mkpath(plan.folder);
    }
    const int total = int(plan.targets.size());
    int failed = 0;
    for (int i = 0; i < total; ++i) {
        const ExportTarget &target = plan.targets[std::size_t(i)];
        if (steps.reportProgress)
            steps.reportProgress(i, total, target.record);
        try {
            if (target.sameAs >= 0)
                throw Exception(QStringLiteral("%1 is already the picture of %2")
                                    .arg(target.picture, plan.targets[std::size_t(target.sameAs)].record));
            steps.loadRecord(target.record);
            QImage &surface = captureBitmap().surface();
            renderPanel(image1, surface);
            CaptureJpeg &jpeg = captureJpeg();
            jpeg.compress(surface);
            writeWholeFile(target.picture, jpeg.stream());
        } catch (const Exception &e) {
            ++failed;
            steps.reportFailure(target.record, e);
        }
    }
    return failed;
}

} // namespace brennix
