// SPDX-License-Identifier: GPL-2.0-or-later
// What Qt's accessibility layer makes of the window, read in-process through
// QAccessible as the AT-SPI bridge reads it: every control named from the
// layout, the picture places and the remove buttons pressable, the keys in
// the pictures' descriptions.
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "support/dialogscript.h"
#include "support/formfixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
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

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;

private slots:
    void init() { form = test::makeShownForm(); }
    void cleanup() { form.reset(); }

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
        QCOMPARE(accessible(c.portrait)->text(QAccessible::Description), u"Портрет героя. Заменить: F2."_s);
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
