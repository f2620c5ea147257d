// SPDX-License-Identifier: GPL-2.0-or-later
// The panel alone, as the export mode builds it (no main window, never
// shown), draws the very pixels that the window's screen shows for the same
// record, whatever records the panel held and drew before.
#include "panel/panelwidget.h"
#include "app/tform1.h"
#include "export/captureobjects.h"
#include "export/panelcapture.h"
#include "export/screenreader.h"
#include "panel/imagecontrol.h"
#include "panel/recordcommands.h"
#include "record/codepage.h"
#include "support/files.h"
#include "support/formfixture.h"
#include "support/herorecord.h"

#include <QCursor>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;

namespace {

const QString kLongValue = QStringLiteral("Reginald Longname the Third of Northshire");

QImage drawn(PanelWidget &panel)
{
    QImage surface;
    renderPanel(panel.parts().background, surface);
    return surface;
}

} // namespace

class PanelWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        test::applyLook();
        initCaptureObjects();
        // Values far wider than their fields, the hero's (some wider, some
        // not), and for every field a value one letter wider than what it
        // shows whole, the width where a field's scroll is the closest call.
        PanelWidget probe;
        QStringList farTooWide, justTooWide;
        for (QLineEdit *field : probe.parts().fields) {
            farTooWide << QString(120, QLatin1Char('W'));
            justTooWide << test::fittingPrefix(field, kLongValue) + QLatin1Char('W');
        }
        write(QStringLiteral("far"), farTooWide);
        write(QStringLiteral("hero"), test::heroValues());
        write(QStringLiteral("just"), justTooWide);
        QStringList shorter = justTooWide;
        for (QString &value : shorter)
            value.chop(2);
        write(QStringLiteral("fits"), shorter);
    }

    void sameAsTheWindowShows_data()
    {
        QTest::addColumn<QStringList>("before"); // records the panel alone drew first
        QTest::addColumn<QString>("record");
        QTest::newRow("hero") << QStringList{} << QStringLiteral("hero");
        QTest::newRow("hero after far") << QStringList{QStringLiteral("far")} << QStringLiteral("hero");
        QTest::newRow("just after far") << QStringList{QStringLiteral("far")} << QStringLiteral("just");
        QTest::newRow("far after just and fits")
            << QStringList{QStringLiteral("just"), QStringLiteral("fits")} << QStringLiteral("far");
        QTest::newRow("fits after hero and just")
            << QStringList{QStringLiteral("hero"), QStringLiteral("just")} << QStringLiteral("fits");
    }
    void sameAsTheWindowShows()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, record);

        // The window: "Открыть" chooses the record; then the screen is read
        // as "Сохранить jpg" reads it, with the focus on that button and the
        // pointer away from the panel.
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();
        QCursor::setPos(form->frameGeometry().bottomRight() + QPoint(40, 40));
        c.openRecordDialog->setRunner(
            [path = path(record)](const DialogRequest &) { return std::optional<QString>(path); });
        form->dispatch(Action{ActionKind::OpenRecord});
        test::control(*form, "Button6")->setFocus(Qt::MouseFocusReason);
        QTest::qWait(100);
        CaptureBitmap &bitmap = captureBitmap();
        capturePanel(c.background, screenReader(), bitmap);
        QVERIFY(!screenReader().screenRect().isEmpty());
        const QImage shown = bitmap.surface();
        form.reset();

        // The panel alone, as the export mode draws it.
        PanelWidget panel;
        QVERIFY(!qobject_cast<QMainWindow *>(panel.window()));
        PanelParts &p = panel.parts();
        for (const QString &earlier : before) {
            loadRecordFile(path(earlier), p.memo, p.fields);
            drawn(panel);
        }
        loadRecordFile(path(record), p.memo, p.fields);
        const QImage alone = drawn(panel);
        if (alone != shown) {
            shown.save(dir_.filePath(QStringLiteral("shown.png")));
            alone.save(dir_.filePath(QStringLiteral("alone.png")));
            dir_.setAutoRemove(false);
            QFAIL(qPrintable(
                QStringLiteral("the panel alone differs from the screen (kept in %1)").arg(dir_.path())));
        }
    }

private:
    QString path(const QString &name) const { return dir_.filePath(name + QStringLiteral(".BX")); }
    void write(const QString &name, const QStringList &values)
    {
        QVERIFY(test::writeFileBytes(
            path(name), encodeCodePage(values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))));
    }

    QTemporaryDir dir_;
};

QTEST_MAIN(PanelWidgetTest)
#include "panelwidgettest.moc"
