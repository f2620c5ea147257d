// SPDX-License-Identifier: GPL-2.0-or-later
// The built window against the layout tables: every control's kind, place,
// size, visibility, cursor, texts, colours, fonts and tab order.
#include "app/tform1.h"
#include "panel/bitbtncontrol.h"
#include "panel/builtinpictures.h"
#include "panel/imagecontrol.h"
#include "panel/labelcontrol.h"
#include "panel/panelbuilder.h"
#include "support/formfixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <limits>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// Controls sit directly on the surface, so a row's left and top can be compared with
// `QWidget::geometry()` as they stand. The last two arguments are sizes, not a corner: left 10 and
// width 5 cover the pixels 10 to 14.
QRect expectedGeometry(const ControlRow &row)
{
    return QRect(row.place.left, row.place.top, row.place.width, row.place.height);
}

} // namespace

// One window serves all the slots, and Qt Test runs them in the order they are declared.
// `tabOrderAndStartFocus` reads the focus the window started with, so a slot that moves the focus
// has to come after it. A slot that alters the window puts it back before it ends: the shown
// remove button is hidden, the typed line is undone, the size is restored.
class LayoutTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TForm1> form;

private slots:
    void initTestCase() { form = test::makeShownForm(); }
    void cleanupTestCase() { form.reset(); }

    // Walks the table and the list of created widgets in step, so it checks the order of creation
    // as well as the properties. The common checks come first, then the ones that depend on the
    // kind. A failed check leaves the slot at once, so only the first mismatch is reported.
    void everyControlMatchesItsRow()
    {
        const PanelControls &c = form->controls();
        // Checked before the loop because `created` is indexed below without a bounds check. The
        // cast gives both sides of the comparison the same type.
        QCOMPARE(c.created.size(), std::size_t(47)); // 52 components less the menu and the 4 dialogs
        std::size_t i = 0;
        for (const ControlRow &row : kControlTable) {
            // These rows have no entry in `created`. They are passed over without touching `i`,
            // otherwise each later row would be compared with the wrong widget.
            if (row.kind == ControlKind::MainMenu || row.kind == ControlKind::OpenPictureDialog ||
                row.kind == ControlKind::SavePictureDialog || row.kind == ControlKind::OpenDialog ||
                row.kind == ControlKind::SaveDialog)
                continue;
            QWidget *w = c.created[i++].first;
            const QString name = layoutText(row.name);
            QCOMPARE(w->objectName(), name);
            QCOMPARE(form->control(name), w);
            // Geometry is relative to the parent, so the next comparison means something only once
            // the parent is known to be the surface.
            QCOMPARE(w->parentWidget(), c.surface);
            QCOMPARE(w->geometry(), expectedGeometry(row));
            // Asks for the control's own state relative to the surface, so a control that is
            // merely scrolled out of view still counts as visible.
            QCOMPARE(w->isVisibleTo(c.surface), row.visible);
            QVERIFY2(w->isEnabled(), qPrintable(name));
            switch (row.kind) {
            case ControlKind::Image: {
                auto *image = qobject_cast<ImageControl *>(w);
                QVERIFY(image);
                // Once drawn, a three-byte picture is held as four bytes a
                // pixel: the same pixels.
                const QImage expected = embeddedPicture(row.picture);
                // Images of different formats never compare equal, even with the same pixels, so
                // both sides are converted first.
                QCOMPARE(image->picture().convertToFormat(QImage::Format_ARGB32),
                         expected.convertToFormat(QImage::Format_ARGB32));
                QCOMPARE(w->cursor().shape(),
                         row.cursor == CursorShape::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
                // Without mouse tracking Qt sends move events only while a button is held, so an
                // image with a move action needs it on. The others must leave it off.
                QCOMPARE(w->hasMouseTracking(), row.onMouseMove.kind != ActionKind::None);
                break;
            }
            case ControlKind::Label: {
                auto *label = qobject_cast<LabelControl *>(w);
                QVERIFY(label);
                QCOMPARE(label->caption(), layoutText(row.text));
                QCOMPARE(label->color(), QColor(row.color));
                break;
            }
            case ControlKind::Edit: {
                const ControlRow &f = row;
                auto *edit = qobject_cast<QLineEdit *>(w);
                QVERIFY(edit);
                QCOMPARE(edit->text(), layoutText(f.text));
                // For a field the row's colour is that of the text. The background is one constant
                // shared by all the fields.
                QCOMPARE(edit->palette().color(QPalette::Base), QColor(colors::clMenuText));
                QCOMPARE(edit->palette().color(QPalette::Text), QColor(f.color));
                // `pixelSize()` gives -1 for a font set in points, so this also requires the font
                // to be sized in pixels.
                QCOMPARE(edit->font().pixelSize(), f.charHeight);
                QCOMPARE(edit->font().bold(), f.bold);
                // No limit of its own: the buffer's capacity bounds the record.
                QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
                QVERIFY(edit->hasFrame());
                QVERIFY(!edit->isReadOnly());
                // Where a row asks for automatic height, the height computed from it must agree
                // with the height the table stores. The geometry check above has already tied that
                // stored height to the widget.
                if (f.autoHeight)
                    QCOMPARE(autoFieldHeight(f), f.place.height);
                break;
            }
            case ControlKind::Memo: {
                auto *memo = qobject_cast<QPlainTextEdit *>(w);
                QVERIFY(memo);
                QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
                QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
                QVERIFY(memo->tabChangesFocus());
                QVERIFY(!memo->isReadOnly());
                break;
            }
            // The width check below keeps two pixels of the button free: a row 75 wide allows a
            // caption of at most 73.
            case ControlKind::Button: {
                auto *button = qobject_cast<QPushButton *>(w);
                QVERIFY(button);
                QCOMPARE(button->text(), layoutText(row.text));
                QVERIFY(!button->isDefault());
                QVERIFY(!button->autoDefault());
                // The caption fits its button in the window font.
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= row.place.width - 2,
                         qPrintable(button->text()));
                break;
            }
            case ControlKind::BitBtn: {
                auto *button = qobject_cast<BitBtnControl *>(w);
                QVERIFY(button);
                QCOMPARE(button->glyph().size(), QSize(10, 10));
                QVERIFY(button->text().isEmpty());
                break;
            }
            // A kind added to the table without a case here fails instead of passing unchecked.
            default: QFAIL("unexpected kind");
            }
        }
    }

    // Code reaches controls by role; each role is the control the tables name.
    void rolesAreTheNamedControls()
    {
        const PanelControls &c = form->controls();
        QCOMPARE(c.background->objectName(), QStringLiteral("Image1"));
        QCOMPARE(c.portrait->objectName(), QStringLiteral("Image9"));
        QCOMPARE(c.emblem->objectName(), QStringLiteral("Image2"));
        QCOMPARE(c.memo->objectName(), QStringLiteral("Memo1"));
        // The array counts from 0 and the names from 1: `fields[0]` is Edit1 and `fields[15]` is
        // Edit16.
        for (std::size_t k = 0; k < c.fields.size(); ++k)
            QCOMPARE(c.fields[k]->objectName(), QStringLiteral("Edit%1").arg(k + 1));
        for (std::size_t k = 0; k < kItemSlots.size(); ++k) {
            QCOMPARE(c.items[k].picture->objectName(), layoutText(kItemSlots[k].picture));
            QCOMPARE(c.items[k].cell->objectName(), layoutText(kItemSlots[k].cell));
            QCOMPARE(c.items[k].removeButton->objectName(), layoutText(kItemSlots[k].removeButton));
        }
    }

    // Qt stacks sibling widgets in the order of the parent's child list, and `raise()` or
    // `lower()` would reorder that list. The slot first compares the list with `created`, then
    // probes single points with `childAt`, which returns the topmost visible child there.
    void stackingFollowsCreationOrder()
    {
        const PanelControls &c = form->controls();
        QList<QWidget *> children;
        for (QObject *o : c.surface->children())
            if (auto *w = qobject_cast<QWidget *>(o))
                children.append(w);
        // An extra widget on the surface that is not recorded in `created` fails here, before the
        // two lists are compared by index.
        QCOMPARE(qsizetype(children.size()), qsizetype(c.created.size()));
        for (std::size_t i = 0; i < c.created.size(); ++i)
            QCOMPARE(children.at(qsizetype(i)), c.created[i].first);

        // Where two fields overlap by a pixel, the later one is on top.
        struct Overlap {
            int upper;
            int lower;
            QPoint at;
        };
        // The numbers are those in the field names, counted from 1. The first entry says that at
        // (200, 40) Edit7 covers Edit6, that is `fields[6]` covers `fields[5]`.
        const Overlap overlaps[] = {{7, 6, {200, 40}},   {5, 4, {60, 152}},  {14, 2, {256, 90}},
                                    {15, 3, {232, 130}}, {13, 8, {352, 90}}, {12, 9, {352, 115}},
                                    {11, 10, {352, 140}}};
        for (const Overlap &o : overlaps) {
            // Makes sure the lower field really reaches this point. Without it the next check
            // would also pass where the two do not overlap.
            QVERIFY(c.fields[std::size_t(o.lower - 1)]->geometry().contains(o.at));
            QCOMPARE(c.surface->childAt(o.at), c.fields[std::size_t(o.upper - 1)]);
        }
        // Label2 lies wholly under the portrait; Label1 shows around the emblem.
        QCOMPARE(c.surface->childAt(50, 40), c.portrait);
        QCOMPARE(c.surface->childAt(289, 100), form->control(u"Label1"_s));
        QCOMPARE(c.surface->childAt(300, 100), c.emblem);
        // The empty-slot strips beside the item pictures stay uncovered.
        QCOMPARE(c.surface->childAt(466, 40), c.items[0].cell);
        QCOMPARE(c.surface->childAt(517, 40), c.items[1].cell);
        QCOMPARE(c.surface->childAt(500, 165), c.items[5].cell);
    }

    // Presses Tab through the whole window and compares the names visited with the expected round.
    // The start focus is checked first, since the key presses move it.
    void tabOrderAndStartFocus()
    {
        const PanelControls &c = form->controls();
        QCOMPARE(QApplication::focusWidget(), c.fields[0]);
        QCOMPARE(c.fields[0]->selectedText(), QStringLiteral("Золото"));

        QStringList expected;
        for (int n = 1; n <= 16; ++n)
            expected << QStringLiteral("Edit%1").arg(n);
        // Ending on Edit1 again shows that the round closes and that no hidden button takes a
        // stop. The list has 16 + 1 + 6 + 1 = 24 names; the first is already in `visited`, so the
        // loop presses Tab 23 times.
        expected << u"Memo1"_s << u"Button2"_s << u"Button3"_s << u"Button1"_s << u"Button4"_s << u"Button5"_s
                 << u"Button6"_s << u"Edit1"_s;
        QStringList visited{QStringLiteral("Edit1")};
        for (int i = 0; i < expected.size() - 1; ++i) {
            // The focused widget is looked up anew for each press, because the press before has
            // moved the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);

        // A shown remove button is reached after "Сохранить jpg".
        QWidget *bitBtn3 = c.items[2].removeButton; // the middle row's left button
        QCOMPARE(bitBtn3->objectName(), QStringLiteral("BitBtn3"));
        QWidget *button6 = form->control(u"Button6"_s);
        bitBtn3->show();
        button6->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(button6, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bitBtn3);
        // Later slots use the same window, so the button is hidden again. Hiding a focused widget
        // makes Qt move the focus on, which is why the next step sets it explicitly.
        bitBtn3->hide();

        // A field reached by Tab selects its whole text.
        c.fields[15]->setFocus(Qt::OtherFocusReason);
        // A line edit selects its text when the focus arrives by Tab or Backtab, not for
        // `OtherFocusReason`. So the focus is put on Edit16 first and Edit15 is reached by the
        // key.
        QTest::keyClick(c.fields[15], Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), c.fields[14]);
        QCOMPARE(c.fields[14]->selectedText(), QStringLiteral("+999"));
    }

    void memoTakesEnterAndLeavesOnTab()
    {
        QPlainTextEdit *memo = form->controls().memo;
        const QString before = memo->toPlainText();
        memo->setFocus(Qt::OtherFocusReason);
        // The new line has to land after the last character, or the text would not equal `before`
        // plus a line break.
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->toPlainText(), before + QLatin1Char('\n'));
        // Takes the line break back out, so the shared memo keeps its text for the slots that
        // follow.
        memo->undo();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->control(u"Button2"_s));
        QVERIFY(!memo->toPlainText().contains(QLatin1Char('\t')));
    }

    void windowMenuAndDialogs()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Brennix"));
        QCOMPARE(form->frameGeometry().topLeft(), QPoint(kWindowLeft, kWindowTop));
        // Only the width is compared for the window itself, as its height also includes the menu
        // bar. The central widget is checked in both directions.
        QCOMPARE(form->width(), kContentWidth);
        QCOMPARE(form->centralWidget()->size(), QSize(kContentWidth, kContentHeight));
        // The surface must start right under the menu bar at the left edge, so a frame or margin
        // around the scroll area would fail here.
        QCOMPARE(form->controls().surface->mapTo(form.get(), QPoint(0, 0)),
                 QPoint(0, form->menuBar()->height()));
        QCOMPARE(form->palette().color(QPalette::Window), QColor(colors::clBtnFace));

        const PanelControls &c = form->controls();
        QStringList top;
        for (QAction *a : c.menuBar->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{u"Проект"_s, u"Редактировать"_s, u"О программе"_s}));
        QStringList sub;
        QStringList keys;
        for (QAction *a : test::menuEntry(*form, "N1")->menu()->actions()) {
            sub << a->text();
            // The portable form reads "Ctrl+N" whatever the language or platform, so the
            // comparison does not depend on the locale.
            keys << a->shortcut().toString(QKeySequence::PortableText);
            QVERIFY(!a->isSeparator());
        }
        // The captions as the layout gives them; the usual keys beside them.
        QCOMPARE(sub, (QStringList{u"Новый"_s, u"Открыть"_s, u"Сохранить"_s}));
        QCOMPARE(keys, (QStringList{u"Ctrl+N"_s, u"Ctrl+O"_s, u"Ctrl+S"_s}));
        // No tooltip anywhere: one over the panel would show in its capture.
        for (QWidget *w : form->findChildren<QWidget *>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
        QVERIFY(!test::menuEntry(*form, "N5")->menu());
        QVERIFY(!test::menuEntry(*form, "N6")->menu());

        struct D {
            FileDialog *dialog;
            DialogKind kind;
            const char *filter;
            bool preview;
        };
        const D dialogs[] = {{c.pictureDialog.get(), DialogKind::Open, "Bitmaps (*.bmp)", true},
                             {c.exportDialog.get(), DialogKind::Save, "Jpg (*.jpg)", true},
                             {c.openRecordDialog.get(), DialogKind::Open, "BX (*.BX)", false},
                             {c.saveRecordDialog.get(), DialogKind::Save, "BX (*.BX)", false}};
        for (const D &d : dialogs) {
            QCOMPARE(d.dialog->kind(), d.kind);
            QCOMPARE(d.dialog->qtFilter(), QString::fromUtf8(d.filter));
            QCOMPARE(d.dialog->hasPicturePreview(), d.preview);
            // Holds only while no earlier slot has chosen a file through these dialogs.
            QVERIFY(d.dialog->FileName().isEmpty());
        }
    }

    // Shrinks the window below its content, then enlarges it beyond it. The surface must keep its
    // fixed size both times, and only the scroll bars may come and go.
    void scrollBarsOnlyWhileSmaller()
    {
        auto *scroll = qobject_cast<QScrollArea *>(form->centralWidget());
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        const QSize original = form->size();
        form->resize(400, 300);
        // A resize may take effect only after events are processed, so this check is retried for a
        // while. Once it passes the layout has settled, and the horizontal bar can be checked
        // directly.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QVERIFY(scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(form->controls().surface->size(), QSize(kContentWidth, kContentHeight));
        form->resize(900, 700);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        // In a window larger than the content the surface stays in the top left corner instead of
        // being centred, and the background is not stretched.
        QCOMPARE(form->controls().surface->pos(), QPoint(0, 0));
        QCOMPARE(form->controls().background->geometry(), QRect(0, 0, 553, 169));
        form->resize(original);
    }
};

// Supplies a `main` with a `QApplication`, which widgets need. The class with `Q_OBJECT` is
// defined in a source file, so its moc file is included after it.
QTEST_MAIN(LayoutTest)
#include "layouttest.moc"
