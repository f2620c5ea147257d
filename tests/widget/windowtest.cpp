// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as a newcomer meets it: where it stands on the screen at
// another scale, where the keyboard focus goes after a remove button, and
// Qt's own texts in the desktop's language beside the panel's fixed ones.
#include "app/application.h"
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/layout.h"
#include "support/childrun.h"
#include "support/formfixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace brennix;

namespace {

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // At scale 1 the window stands where its layout puts it.
    void keepsItsPlaceAtScaleOne()
    {
        auto form = test::makeShownForm();
        QCOMPARE(form->pos(), QPoint(kWindowLeft, kWindowTop));
    }

    // At scale 2 the layout's place would run off the right edge of a
    // 1280 x 1024 screen; the window is moved onto the available area.
    void onScreenAtScaleTwo()
    {
        const test::ChildRun child = test::runTestFunctionsInChild(
            {QStringLiteral("checkOnScreen")}, {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")},
                                                {QStringLiteral("BRENNIX_SCALED"), QStringLiteral("1")}});
        QVERIFY2(child.passed, child.output.constData());
    }
    void checkOnScreen()
    {
        if (!qEnvironmentVariableIsSet("BRENNIX_SCALED"))
            QSKIP("runs in the child of onScreenAtScaleTwo");
        auto form = test::makeShownForm();
        const QRect available = form->screen()->availableGeometry();
        QVERIFY2(available.contains(form->frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                                .arg(form->frameGeometry().x())
                                .arg(form->frameGeometry().y())
                                .arg(form->frameGeometry().width())
                                .arg(form->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        QCOMPARE(form->devicePixelRatio(), 2.0);
    }

    // A remove button pressed with the mouse, then a stray key: no value
    // changes, in the fields or in the buffer.
    void strayKeyAfterRemoveChangesNothing_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("removeButton");
        QTest::newRow("top-left") << QStringLiteral("Image3") << QStringLiteral("BitBtn5");
        QTest::newRow("bottom-right") << QStringLiteral("Image8") << QStringLiteral("BitBtn2");
    }
    void strayKeyAfterRemoveChangesNothing()
    {
        QFETCH(QString, picture);
        QFETCH(QString, removeButton);
        auto form = test::makeShownForm();
        PanelControls &c = form->controls();
        // Typing in a field first, as a person would.
        QTest::mouseClick(c.fields[4], Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), c.fields[4]);
        QStringList before;
        for (QLineEdit *field : c.fields)
            before << field->text();
        const QString buffer = c.memo->toPlainText();

        // Hovering shows the slot's remove button; a click presses it.
        form->dispatch(controlRow(picture.toStdString())->onMouseMove);
        auto *button = qobject_cast<BitBtnControl *>(form->control(removeButton));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!form->control(picture)->isVisible());
        // The mouse goes on over the panel's art, which hides the button.
        form->dispatch(controlRow("Image1")->onMouseMove);
        QTRY_VERIFY(!button->isVisible());

        QWidget *focus = QApplication::focusWidget();
        auto *field = qobject_cast<QLineEdit *>(focus);
        QVERIFY2(!field || !field->hasSelectedText(),
                 qPrintable(QStringLiteral("focus on %1 with its text selected").arg(focus->objectName())));
        QTest::keyClicks(focus ? focus : form.get(), QStringLiteral("7"));
        QTest::keyClick(focus ? focus : form.get(), Qt::Key_Space);
        QStringList after;
        for (QLineEdit *f : c.fields)
            after << f->text();
        QCOMPARE(after, before);
        QCOMPARE(c.memo->toPlainText(), buffer);
    }

    // On a Russian desktop Qt's own texts are Russian (the file dialog's
    // buttons, a field's context menu) and the panel's captions stay as
    // they are.
    void qtTextsInTheDesktopsLanguage()
    {
        const test::ChildRun child =
            test::runTestFunctionsInChild({QStringLiteral("checkRussianTexts")},
                                          {{QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8")},
                                           {QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8")},
                                           {QStringLiteral("LANGUAGE"), QString()},
                                           {QStringLiteral("BRENNIX_RUSSIAN"), QStringLiteral("1")}});
        QVERIFY2(child.passed, child.output.constData());
    }
    void checkRussianTexts()
    {
        if (!qEnvironmentVariableIsSet("BRENNIX_RUSSIAN"))
            QSKIP("runs in the child of qtTextsInTheDesktopsLanguage");
        auto form = test::makeShownForm();
        QCOMPARE(test::control<QPushButton>(*form, "Button2")->text(), QStringLiteral("Открыть"));
        QCOMPARE(test::control<QPushButton>(*form, "Button4")->text(), QStringLiteral("Генерация"));

        QFileDialog dialog(form.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(withoutMnemonic(buttons->button(QDialogButtonBox::Open)->text()), QStringLiteral("Открыть"));
        QCOMPARE(withoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text()),
                 QStringLiteral("Отмена"));

        std::unique_ptr<QMenu> menu(form->controls().fields[0]->createStandardContextMenu());
        QStringList entries;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                entries << withoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(entries.contains(QStringLiteral("Копировать")), qPrintable(entries.join(QLatin1Char(','))));
    }
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "windowtest.moc"
