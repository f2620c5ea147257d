// SPDX-License-Identifier: GPL-2.0-or-later
// What Qt's accessibility layer makes of the window, read in-process through
// QAccessible as the AT-SPI bridge reads it: every control named from the
// layout, the picture places and the remove buttons pressable, the keys in
// the pictures' descriptions.
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/pictureslots.h"
#include "support/dialogscript.h"
#include "support/formfixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *accessible(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        qFatal("no accessible interface for %s", qPrintable(w->objectName()));
    return iface;
}

QStringList actions(QWidget *w)
{
    QAccessibleActionInterface *a = accessible(w)->actionInterface();
    return a ? a->actionNames() : QStringList();
}

void press(QWidget *w)
{
    accessible(w)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Runs the window's key `keys` ("F2", "Ctrl+3") as its shortcut does.
void pressKey(TForm1 &form, const char *keys)
{
    auto *action = form.findChild<QAction *>(u"Key "_s + QString::fromLatin1(keys));
    if (!action)
        qFatal("no key %s", keys);
    action->trigger();
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;

private slots:
    void init() { form = test::makeShownForm(); }
    void cleanup() { form.reset(); }

    // A picture's own key gives it the focus (never Tab), and its
    // description then says what it shows (the events that tell a reader
    // so are read over a real bus, by e2e/accessibilitytree.py).
    void aPicturesKeyLeavesTheFocusOnIt()
    {
        const PanelControls &c = form->controls();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QImage blue(6, 6, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const QString file = dir.filePath(u"hero face.bmp"_s);
        QVERIFY(blue.save(file, "BMP"));
        test::DialogScript dialogs;

        // F2 and a file: the dialog says which picture it is for.
        dialogs.answers = {file};
        pressKey(*form, "F2");
        QCOMPARE(dialogs.requests.size(), std::size_t(1));
        QCOMPARE(dialogs.requests[0].accessibleDescription, u"Портрет"_s);
        QCOMPARE(c.portrait->picture().size(), QSize(6, 6));
        QCOMPARE(QApplication::focusWidget(), c.portrait);
        QVERIFY(accessible(c.portrait)->state().focused);
        QVERIFY(accessible(c.portrait)->state().focusable);
        QCOMPARE(accessible(c.portrait)->text(QAccessible::Description),
                 u"Файл hero face.bmp. Портрет героя. Заменить: F2."_s);

        // Ctrl+3: item 3 is removed; its place has the focus (the empty cell
        // holds it for the hidden picture).
        const ItemSlotControls &item3 = itemSlotInReadingOrder(c, 3);
        pressKey(*form, "Ctrl+3");
        QVERIFY(item3.picture->isHidden());
        QCOMPARE(QApplication::focusWidget(), item3.cell);
        QVERIFY(accessible(item3.picture)->state().focused);
        QVERIFY(!accessible(item3.cell)->state().focused);
        QVERIFY(accessible(item3.picture)->text(QAccessible::Description).startsWith(u"Предмет убран."_s));

        // Alt+3, cancelled: the item is back, with its built-in picture.
        dialogs.answers = {std::nullopt};
        pressKey(*form, "Alt+3");
        QCOMPARE(dialogs.requests.back().accessibleDescription, u"Предмет 3"_s);
        QVERIFY(item3.picture->isVisible());
        QCOMPARE(QApplication::focusWidget(), item3.picture);
        QVERIFY(
            accessible(item3.picture)->text(QAccessible::Description).startsWith(u"Встроенная картинка."_s));

        // Tab goes on along the layout's chain; no picture is in it.
        for (int k = 0; k < 40; ++k) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(!qobject_cast<ImageControl *>(QApplication::focusWidget()));
        }
    }

    // F10 opens the menu; Ctrl+E is "Сохранить jpg" and its button says so.
    void menuAndExportKeys()
    {
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        pressKey(*form, "F10");
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), u"N1"_s);
        QApplication::activePopupWidget()->close();
        QCOMPARE(accessible(form->control(u"Button6"_s))->text(QAccessible::Description),
                 u"Сохранить панель картинкой JPEG. Клавиша: Ctrl+E."_s);
        test::DialogScript dialogs;
        dialogs.answers = {std::nullopt};
        pressKey(*form, "Ctrl+E");
        QCOMPARE(dialogs.requests.size(), std::size_t(1));
        QCOMPARE(dialogs.requests[0].kind, DialogKind::Save);
        QCOMPARE(dialogs.requests[0].filter, u"Jpg (*.jpg)"_s);
    }

    void everyControlNamedFromTheLayout()
    {
        QSet<QString> fieldNames;
        for (const auto &[widget, row] : form->controls().created) {
            QAccessibleInterface *iface = accessible(widget);
            QCOMPARE(iface->text(QAccessible::Name), layoutText(row->accessibleName));
            if (row->kind == ControlKind::Edit) {
                QCOMPARE(iface->role(), QAccessible::EditableText);
                fieldNames << iface->text(QAccessible::Name);
            }
        }
        QCOMPARE(fieldNames.size(), 16);
        QCOMPARE(accessible(form->control(u"Edit1"_s))->text(QAccessible::Name), u"Золото"_s);
        QCOMPARE(accessible(form->control(u"Edit13"_s))->text(QAccessible::Name), u"Бонус силы"_s);
        QCOMPARE(accessible(form->control(u"Memo1"_s))->text(QAccessible::Name), u"Буфер записи"_s);
        QAccessibleInterface *credit = accessible(form->control(u"Label3"_s));
        QCOMPARE(credit->role(), QAccessible::StaticText);
        QCOMPARE(credit->text(QAccessible::Name), u"By Quorvan"_s);
    }

    void picturePlacesAreButtonsWithTheirKeys()
    {
        const PanelControls &c = form->controls();
        QList<QWidget *> places{c.portrait, c.emblem};
        for (const ItemSlotControls &slot : c.items)
            places << slot.picture;
        for (QWidget *w : places) {
            QCOMPARE(accessible(w)->role(), QAccessible::Button);
            QCOMPARE(actions(w), QStringList{QAccessibleActionInterface::pressAction()});
            QVERIFY(!accessible(w)->state().invisible);
        }
        QCOMPARE(accessible(c.portrait)->text(QAccessible::Description),
                 u"Встроенная картинка. Портрет героя. Заменить: F2."_s);
        // Item 4 is the middle-right slot, Image7.
        QCOMPARE(accessible(c.items[3].picture)->text(QAccessible::Name), u"Предмет 4"_s);
        QVERIFY(accessible(c.items[3].picture)
                    ->text(QAccessible::Description)
                    .endsWith(u"Заменить или вернуть: Alt+4. Убрать: Ctrl+4."_s));
        QCOMPARE(accessible(c.items[3].picture)
                     ->actionInterface()
                     ->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{u"Alt+4"_s});
        // The background and the empty cells are pictures, not buttons.
        QCOMPARE(accessible(c.background)->role(), QAccessible::Graphic);
        QCOMPARE(accessible(c.items[0].cell)->role(), QAccessible::Graphic);
        QVERIFY(actions(c.items[0].cell).isEmpty());
    }

    // A remove button is pressable though the pointer never showed it; the
    // removed item's place stays for the reader, says so, and its press
    // brings the item back and offers a new file, as a click does.
    void removeAndBringBackThroughPresses()
    {
        test::DialogScript dialogs; // cancels
        const ItemSlotControls &slot = form->controls().items[1];
        QVERIFY(slot.removeButton->isHidden());
        QAccessibleInterface *remove = accessible(slot.removeButton);
        QCOMPARE(remove->text(QAccessible::Name), u"Убрать предмет 2"_s);
        QVERIFY(!remove->state().invisible);
        press(slot.removeButton);
        QTRY_VERIFY(slot.picture->isHidden());

        QAccessibleInterface *place = accessible(slot.picture);
        QVERIFY(!place->state().invisible);
        QVERIFY(place->text(QAccessible::Description).startsWith(u"Предмет убран."_s));
        press(slot.picture);
        QVERIFY(slot.picture->isHidden()); // later, as a click from the event loop
        QTRY_COMPARE(dialogs.requests.size(), std::size_t(1));
        QVERIFY(slot.picture->isVisible());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibilitytest.moc"
