// SPDX-License-Identifier: GPL-2.0-or-later
// A value wider than its field, put there by a command, shows its beginning:
// on the screen of the real window and in the exported picture. Typing keeps
// the line edit's usual behaviour.
#include "app/application.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "panel/imagecontrol.h"
#include "panel/textbuffer.h"
#include "picture/jpegcodec.h"
#include "record/codepage.h"
#include "support/files.h"
#include "support/formfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace brennix;

namespace {

const QString kLongValue = QStringLiteral("Reginald Longname the Third of Northshire");

QImage grabOf(QWidget *w)
{
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// The columns of the field that show the prefix's glyphs (the frame
// included), short of the prefix's last column, where the next glyph of a
// longer text may begin to blend in.
QRect prefixArea(const QLineEdit *field, const QString &prefix)
{
    const int right = 4 + field->fontMetrics().horizontalAdvance(prefix) - 2;
    return QRect(0, 0, right, field->height());
}

double meanDifference(const QImage &a, QPoint atA, const QImage &b, const QRect &area)
{
    qint64 sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(atA.x() + x, atA.y() + y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return double(sum) / (3.0 * area.width() * area.height());
}

} // namespace

class LongValueTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        form_ = test::makeShownForm();
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void cleanup()
    {
        form_.reset();
        dir_.reset();
    }

    void atStartEveryFieldShowsItsBeginning()
    {
        PanelControls &c = form_->controls();
        for (int n = 1; n <= 16; ++n)
            QVERIFY2(c.fields[n - 1]->cursorPosition() == 0, qPrintable(QStringLiteral("Edit%1").arg(n)));
        // Edit1 has the focus with its whole text selected.
        QCOMPARE(QApplication::focusWidget(), c.fields[0]);
        QCOMPARE(c.fields[0]->selectedText(), c.fields[0]->text());
    }

    // The fields have no length limit of their own: values of 100,000
    // characters go through "Открыть", "Обратно", "Генерация" and
    // "Сохранить" byte for byte.
    void hundredThousandCharactersRoundTrip()
    {
        PanelControls &c = form_->controls();
        QString longValue;
        longValue.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            longValue += i % 3 ? QChar(u'a' + i % 26) : QChar(0x0416 + i % 20);
        QStringList values;
        for (int k = 1; k <= 16; ++k)
            values << QStringLiteral("value %1").arg(k);
        values[0] = longValue;
        values[6] = longValue.right(99999) + QLatin1Char('!');
        const QByteArray bytes = encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        const QString in = dir_->filePath(QStringLiteral("long.BX"));
        const QString out = dir_->filePath(QStringLiteral("saved.BX"));
        QVERIFY(test::writeFileBytes(in, bytes));

        c.openRecordDialog->setRunner([&](const DialogRequest &) { return std::optional<QString>(in); });
        c.saveRecordDialog->setRunner([&](const DialogRequest &) { return std::optional<QString>(out); });
        form_->dispatch(Action{ActionKind::OpenRecord});
        form_->dispatch(Action{ActionKind::CopyBack});
        for (int k = 0; k < 16; ++k)
            QVERIFY2(c.fields[std::size_t(k)]->text() == values[k],
                     qPrintable(QStringLiteral("Edit%1 holds %2 characters")
                                    .arg(k + 1)
                                    .arg(c.fields[std::size_t(k)]->text().size())));
        form_->dispatch(Action{ActionKind::Generate});
        form_->dispatch(Action{ActionKind::SaveRecord});
        QFile saved(out);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray written = saved.readAll();
        QCOMPARE(written.size(), bytes.size());
        QVERIFY(written == bytes);
    }

    void commandShowsTheBeginningOfEveryValue_data()
    {
        QTest::addColumn<Action>("command");
        QTest::newRow("Обратно") << Action{ActionKind::CopyBack};
        QTest::newRow("Открыть") << Action{ActionKind::OpenRecord};
    }
    void commandShowsTheBeginningOfEveryValue()
    {
        QFETCH(Action, command);
        PanelControls &c = form_->controls();
        form_->control(QStringLiteral("Button4"))->setFocus(); // no caret in the pictures
        QTest::qWait(20);

        // How each field looks with just the value's beginning, and with the
        // whole value where the line edit leaves it after setText: scrolled
        // to the end. The command leaves the whole value in the field, caret
        // at the end, so an unchanged text is covered as well.
        QList<QImage> beginning, end;
        QStringList prefixes;
        for (int n = 1; n <= 16; ++n) {
            QLineEdit *field = c.fields[n - 1];
            prefixes << test::fittingPrefix(field, kLongValue);
            field->setText(prefixes.last());
            beginning << grabOf(field);
            field->setText(kLongValue);
            end << grabOf(field);
            const QRect area = prefixArea(field, prefixes.last());
            QVERIFY2(beginning.last().copy(area) != end.last().copy(area),
                     qPrintable(QStringLiteral("Edit%1 is wide enough for the whole value").arg(n)));
        }

        QStringList lines;
        for (int k = 0; k < 16; ++k)
            lines << kLongValue;
        const QString path = dir_->filePath(QStringLiteral("long.BX"));
        if (command.kind == ActionKind::CopyBack) {
            TextBuffer(c.memo).setText(lines.join(QStringLiteral("\r\n")));
        } else {
            QVERIFY(test::writeFileBytes(
                path, encodeCodePage(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))));
            c.openRecordDialog->setRunner(
                [&](const DialogRequest &) { return std::optional<QString>(path); });
        }
        form_->dispatch(command);
        QTest::qWait(20);

        for (int n = 1; n <= 16; ++n) {
            QLineEdit *field = c.fields[n - 1];
            const QString name = QStringLiteral("Edit%1").arg(n);
            QCOMPARE(field->text(), kLongValue);
            const QRect area = prefixArea(field, prefixes[n - 1]);
            QVERIFY2(grabOf(field).copy(area) == beginning[n - 1].copy(area),
                     qPrintable(name + QStringLiteral(" does not show \"%1\" first").arg(prefixes[n - 1])));
            QVERIFY2(field->cursorPosition() == 0, qPrintable(name));
        }

        // The screen shows them so, and the exported picture, taken from the
        // screen, shows the same beginnings.
        const QString jpg = dir_->filePath(QStringLiteral("panel.jpg"));
        c.exportDialog->setRunner([&](const DialogRequest &) { return std::optional<QString>(jpg); });
        form_->dispatch(Action{ActionKind::Export});
        const QImage captured = captureBitmap().surface().convertToFormat(QImage::Format_RGB32);
        QFile file(jpg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage picture = decodeJpeg(file.readAll()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), QSize(kCaptureWidth, kCaptureHeight));
        const QPoint panelOrigin = c.background->mapTo(c.surface, QPoint(0, 0));
        double sumToBeginning = 0, sumToEnd = 0;
        for (int n = 1; n <= 16; ++n) {
            QLineEdit *field = c.fields[n - 1];
            // The glyph rows: neighbouring fields cover some frame rows.
            const QRect area = prefixArea(field, prefixes[n - 1]).adjusted(0, 2, 0, -2);
            const QPoint at = field->mapTo(c.surface, QPoint(0, 0)) - panelOrigin;
            const QString name = QStringLiteral("Edit%1").arg(n);
            QVERIFY2(meanDifference(captured, at, beginning[n - 1], area) == 0.0,
                     qPrintable(name + QStringLiteral(" on the screen")));
            const double toBeginning = meanDifference(picture, at, beginning[n - 1], area);
            const double toEnd = meanDifference(picture, at, end[n - 1], area);
            QVERIFY2(
                toBeginning < toEnd,
                qPrintable(name + QStringLiteral(" in the picture: %1 from its beginning, %2 from its end")
                                      .arg(toBeginning)
                                      .arg(toEnd)));
            sumToBeginning += toBeginning;
            sumToEnd += toEnd;
        }
        // Over all fields the picture is far closer to the beginnings than to
        // the ends (what is left is the JPEG's loss on thin coloured glyphs).
        qInfo("mean difference of the fields in the picture: %.2f from the beginnings, %.2f from the ends",
              sumToBeginning / 16, sumToEnd / 16);
        QVERIFY(3 * sumToBeginning < sumToEnd);
    }

    void typingKeepsTheCaretWhereItTypes()
    {
        PanelControls &c = form_->controls();
        QLineEdit *name = c.fields[6];
        name->clear();
        name->setFocus();
        QTest::keyClicks(name, kLongValue);
        QCOMPARE(name->text(), kLongValue);
        QCOMPARE(name->cursorPosition(), int(kLongValue.size()));
        // Read back through the buffer, the same value shows its beginning.
        form_->dispatch(Action{ActionKind::Generate});
        form_->dispatch(Action{ActionKind::CopyBack});
        QCOMPARE(name->cursorPosition(), 0);
        // "Новый" leaves every field empty with the caret at the start.
        form_->dispatch(Action{ActionKind::NewRecord});
        for (int n = 1; n <= 16; ++n)
            QVERIFY(c.fields[n - 1]->text().isEmpty() && c.fields[n - 1]->cursorPosition() == 0);
    }

private:
    std::unique_ptr<TForm1> form_;
    std::optional<QTemporaryDir> dir_;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    LongValueTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "longvaluetest.moc"
