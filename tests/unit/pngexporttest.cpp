// SPDX-License-Identifier: GPL-2.0-or-later
// PNG pictures hold exactly the pixels of the rendered panel, and the
// batch's second stage changes no byte of what it writes.
#include "app/exportcommand.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/pngencoder.h"
#include "panel/imagecontrol.h"
#include "panel/recordcommands.h"
#include "record/codepage.h"
#include "record/recordfile.h"
#include "support/files.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

namespace {

QByteArray record(int n)
{
    QStringList values;
    for (int k = 0; k < 16; ++k)
        values << QStringLiteral("Значение %1 · %2").arg(n).arg(k * n);
    return encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace

class PngExportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initCaptureObjects(); }

    // Decoded by Qt's own PNG reader, the file gives back the surface the
    // JPEG encoder is handed, at every zlib level.
    void pixelsAreTheRenderedPanel()
    {
        TForm1 form;
        PanelControls &c = form.controls();
        loadRecordText(recordFileText(record(7)), c.memo, c.fields);
        QImage surface;
        renderPanel(c.background, surface);
        QCOMPARE(surface.size(), QSize(553, 169));
        for (int level : {0, kPngLevel, 9}) {
            const QImage decoded = QImage::fromData(encodePng(surface, level), "PNG");
            QVERIFY2(!decoded.isNull(), qPrintable(QString::number(level)));
            QVERIFY(!decoded.hasAlphaChannel());
            QCOMPARE(decoded.convertToFormat(QImage::Format_RGB888), surface);
        }
    }

    // Rows whose bytes do not fill the image's padded lines, and noise that
    // no filter turns into zeros.
    void noiseOfAnOddWidth()
    {
        QImage noise(37, 5, QImage::Format_RGB888);
        QRandomGenerator random(22);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width() * 3; ++x)
                noise.scanLine(y)[x] = uchar(random.bounded(256));
        QCOMPARE(QImage::fromData(encodePng(noise), "PNG").convertToFormat(QImage::Format_RGB888), noise);
    }

    void batchWritesWhatSingleExportsWrite_data()
    {
        QTest::addColumn<PictureFormat>("format");
        QTest::newRow("JPEG") << PictureFormat::Jpeg;
        QTest::newRow("PNG") << PictureFormat::Png;
    }

    // In the batch the next panel is drawn while the previous one is
    // compressed and written; every file is still the one the record alone
    // gives.
    void batchWritesWhatSingleExportsWrite()
    {
        QFETCH(PictureFormat, format);
        const QString extension =
            format == PictureFormat::Png ? QStringLiteral("png") : QStringLiteral("jpg");
        QTemporaryDir dir;
        ExportRequest batch;
        batch.out = dir.filePath(QStringLiteral("batch"));
        batch.format = format;
        for (int n = 1; n <= 6; ++n) {
            const QString path = dir.filePath(QStringLiteral("r%1.BX").arg(n));
            QVERIFY(test::writeFileBytes(path, record(n)));
            batch.records << path;
        }
        QCOMPARE(exportRecords(batch), 0);
        for (int n = 1; n <= 6; ++n) {
            ExportRequest single;
            single.out = dir.filePath(QStringLiteral("single.") + extension);
            single.records = QStringList{batch.records[n - 1]};
            QCOMPARE(exportRecords(single), 0);
            const QByteArray written =
                test::fileBytes(dir.filePath(QStringLiteral("batch/r%1.%2").arg(n).arg(extension)));
            QVERIFY(written.startsWith(format == PictureFormat::Png ? "\x89PNG" : "\xFF\xD8"));
            QCOMPARE(written, test::fileBytes(single.out));
        }
    }
};

QTEST_MAIN(PngExportTest)
#include "pngexporttest.moc"
