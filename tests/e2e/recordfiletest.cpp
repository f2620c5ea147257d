// A record saved and reopened through the real file dialogs: the path is
// typed into the dialog's file name box, as a user would.
#include "app/errorbox.h"
#include "app/tform1.h"
#include "support/formfixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace brennix;

namespace {

// Waits for the next file dialog to show, types `path` into its file name
// box and presses Enter. `seen` receives the dialog's name filters.
void answerNextDialog(const QString &path, QStringList *seen)
{
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, path, seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name)
                continue;
            timer->stop();
            timer->deleteLater();
            *seen = dialog->nameFilters();
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            return;
        }
    });
    timer->start();
}

} // namespace

class RecordFileTest : public QObject {
    Q_OBJECT
private slots:
    void saveAndReopenThroughTheRealDialogs()
    {
        QStringList boxes;
        setErrorPresenter([&boxes](const QString &, const QString &text) { boxes << text; });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();

        const QString wide = QString::fromUtf8("Герой ").repeated(200); // wider than the buffer
        c.fields[6]->setText(wide);
        c.fields[15]->setText(QString::fromUtf8("MS 300 «быстро»"));
        QStringList expected;
        for (QLineEdit *e : c.fields)
            expected << e->text();
        test::control<QPushButton>(*form, "Button4")->click(); // "Генерация"

        // A name typed without an extension is used as typed.
        const QString path = dir.filePath(QStringLiteral("hero"));
        QStringList filters;
        answerNextDialog(path, &filters);
        test::control<QPushButton>(*form, "Button3")->click(); // "Сохранить"
        QCOMPARE(boxes, QStringList());
        QCOMPARE(filters, QStringList{QStringLiteral("BX (*.BX)")});
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.startsWith(QByteArray::fromHex("C7EEEBEEF2EE0D0A")));
        QVERIFY(bytes.endsWith("MS 300 \xAB\xE1\xFB\xF1\xF2\xF0\xEE\xBB\r\n"));
        QCOMPARE(bytes.count("\r\n"), 16);

        test::control<QPushButton>(*form, "Button1")->click(); // "Новый"
        for (QLineEdit *e : c.fields)
            QCOMPARE(e->text(), QString());

        answerNextDialog(path, &filters);
        test::control<QPushButton>(*form, "Button2")->click(); // "Открыть"
        QCOMPARE(boxes, QStringList());
        QStringList reopened;
        for (QLineEdit *e : c.fields)
            reopened << e->text();
        QCOMPARE(reopened, expected);
        setErrorPresenter({});
    }
};

QTEST_MAIN(RecordFileTest)
#include "recordfiletest.moc"
