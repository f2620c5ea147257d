// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/panelbuilder.h"

#include "panel/bitbtncontrol.h"
#include "panel/builtinpictures.h"
#include "panel/codepageguard.h"
#include "panel/imagecontrol.h"
#include "panel/labelcontrol.h"
#include "panel/memocontrol.h"
#include "panel/panelaccessible.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace brennix {
namespace {

// What a screen reader says of the control besides its name: the table's
// description, then the keys that do what pressing it does.
QString accessibleDescription(const ControlRow &row)
{
    // Collects finished sentences and joins them with single spaces at the end, so a row with
    // neither a description nor a key yields an empty string and no stray separators.
    QStringList parts;
    if (!row.accessibleDescription.empty())
        parts << layoutText(row.accessibleDescription) + QLatin1Char('.');
    const std::string_view pressKey = keyOf(row.onClick);
    if (row.kind == ControlKind::Image && row.onClick.kind == ActionKind::ItemSlotClick &&
        row.picture == PictureId::ItemIcon) {
        // An item picture answers to two keys, so the second is looked up by building the remove
        // action for the same slot: a row whose click has slot 2 asks keyOf for RemoveItem with
        // slot 2.
        parts << QStringLiteral("Заменить или вернуть: %1.").arg(layoutText(pressKey))
              << QStringLiteral("Убрать: %1.")
                     .arg(layoutText(keyOf({ActionKind::RemoveItem, row.onClick.slot})));
    } else if (row.kind == ControlKind::Image && row.picture == PictureId::EmptyCell) {
        // The cell only shows what its slot's item picture says.
    } else if (row.kind == ControlKind::Image && !pressKey.empty()) {
        parts << QStringLiteral("Заменить: %1.").arg(layoutText(pressKey));
    } else if (!pressKey.empty()) {
        parts << QStringLiteral("Клавиша: %1.").arg(layoutText(pressKey));
    }
    return parts.join(QLatin1Char(' '));
}

// Applies what every kind of control shares. The object name matters beyond lookup here: the
// accessibility factory finds the control's table row by it, and PanelAccessible finds a slot's
// picture and cell by it among the surface's direct children. The height comes separately because
// an auto-height field does not use the one in its row.
void place(QWidget *w, const ControlRow &row, int height)
{
    w->setObjectName(layoutText(row.name));
    w->setAccessibleName(layoutText(row.accessibleName));
    w->setAccessibleDescription(accessibleDescription(row));
    w->setGeometry(row.place.left, row.place.top, row.place.width, height);
    w->setCursor(row.cursor == CursorShape::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Hiding a child explicitly keeps it hidden when its parent is shown later; cellOfRemovedItem
    // relies on that flag through isHidden().
    w->setVisible(row.visible);
}

QLineEdit *makeField(QWidget *surface, const ControlRow &row)
{
    auto *edit = new QLineEdit(surface);
    installCodePageGuard(edit);
    edit->setFont(panelFont(row.charHeight, row.bold));
    QPalette p = edit->palette();
    // The disabled group is set too, so a disabled field keeps the same dark ground and text
    // colour instead of the palette's own.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, QColor(colors::clMenuText));
        p.setColor(g, QPalette::Text, QColor(row.color));
    }
    edit->setPalette(p);
    edit->setFrame(true);
    // The fields have no length limit of their own (Qt's default would cut a
    // value at 32,767 characters without a word); the buffer's capacity
    // bounds the record as a whole.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(layoutText(row.text));
    // setText leaves the cursor at the end, which would scroll a long value to its tail; from
    // position 0 the field shows its beginning.
    edit->setCursorPosition(0);
    place(edit, row, row.autoHeight ? autoFieldHeight(row) : row.place.height);
    // Called once the font and the geometry are set, because the first placement measures both;
    // the event filter it installs follows later changes.
    keepTextLineInFrame(edit);
    // Must come after place(), which gives every control the arrow or the hand.
    edit->setCursor(Qt::IBeamCursor);
    return edit;
}

QPlainTextEdit *makeMemo(QWidget *surface, const ControlRow &row)
{
    auto *memo = new MemoControl(surface);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With the horizontal scroll bar off, a word longer than the line has to break inside itself
    // to stay in view.
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of entering a tab character, so the keyboard can
    // leave the memo.
    memo->setTabChangesFocus(true);
    memo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    memo->document()->setDocumentMargin(2);
    place(memo, row, row.place.height);
    // The text is drawn on the viewport, a child widget with a cursor of its own, so the cursor
    // that place() sets on the memo does not serve there.
    memo->viewport()->setCursor(Qt::IBeamCursor);
    return memo;
}

// Expects one of the four dialog kinds: whatever is not an open kind becomes a save dialog. The
// caller owns the result.
std::unique_ptr<FileDialog> makeDialog(const ControlRow &row)
{
    const bool open = row.kind == ControlKind::OpenPictureDialog || row.kind == ControlKind::OpenDialog;
    const bool preview =
        row.kind == ControlKind::OpenPictureDialog || row.kind == ControlKind::SavePictureDialog;
    return std::make_unique<FileDialog>(open ? DialogKind::Open : DialogKind::Save, layoutText(row.text),
                                        layoutText(row.pattern), preview);
}

// The item slot that `name` belongs to, by the slot table.
ItemSlotControls *itemSlotOf(PanelParts &c, std::string_view name)
{
    // The index is shared: entry k of kItemSlots describes c.items[k], so both must keep the same
    // order and the items must be at least as many. The result points into c; it is null for a
    // name that no slot has.
    for (std::size_t k = 0; k < kItemSlots.size(); ++k)
        if (name == kItemSlots[k].picture || name == kItemSlots[k].cell || name == kItemSlots[k].removeButton)
            return &c.items[k];
    return nullptr;
}

void assignImageRole(PanelParts &c, const ControlRow &row, ImageControl *image)
{
    switch (row.picture) {
    case PictureId::Background: c.background = image; break;
    case PictureId::Portrait: c.portrait = image; break;
    case PictureId::Emblem: c.emblem = image; break;
    default:
        // The name finds the slot and the picture id picks the member: EmptyCell goes to the cell,
        // anything else to the picture. An image that belongs to no slot gets no role.
        if (ItemSlotControls *slot = itemSlotOf(c, row.name))
            (row.picture == PictureId::EmptyCell ? slot->cell : slot->picture) = image;
    }
}

// Works in one pass, so a parent's row must stand before its children's in kMenuTable; otherwise
// menus.at() throws. Only top-level rows become menus, so a child of a child would throw as well.
void buildMenu(PanelControls &c)
{
    std::map<std::string_view, QMenu *> menus;
    for (const MenuRow &row : kMenuTable) {
        QAction *action = nullptr;
        const bool hasChildren = std::any_of(kMenuTable.begin(), kMenuTable.end(),
                                             [&](const MenuRow &r) { return r.parent == row.name; });
        if (row.parent.empty() && hasChildren) {
            QMenu *menu = c.menuBar->addMenu(layoutText(row.caption));
            menu->setObjectName(layoutText(row.name));
            menus[row.name] = menu;
            // The menu's own action stands for the entry in the steps below, so the menu and its
            // action both end up with the row's name.
            action = menu->menuAction();
        } else if (row.parent.empty()) {
            action = c.menuBar->addAction(layoutText(row.caption));
        } else {
            action = menus.at(row.parent)->addAction(layoutText(row.caption));
        }
        action->setObjectName(layoutText(row.name));
        if (row.onClick.kind != ActionKind::None) {
            action->setShortcut(QKeySequence(layoutText(keyOf(row.onClick))));
            c.bindings.push_back({action, EventBinding::Event::Triggered, row.onClick});
        }
    }
}

// The window's keys that no menu entry carries, as actions of the window.
void buildKeys(PanelControls &c, QWidget *window)
{
    for (const KeyRow &key : kKeyTable) {
        // A second action with the same shortcut in one window would make the key ambiguous, and
        // Qt then triggers neither; keys already on a menu entry are therefore left out.
        const bool onMenu = std::any_of(kMenuTable.begin(), kMenuTable.end(),
                                        [&](const MenuRow &m) { return m.onClick == key.action; });
        if (onMenu)
            continue;
        auto *action = new QAction(window);
        action->setObjectName(QStringLiteral("Key ") + layoutText(key.keys));
        action->setShortcut(QKeySequence(layoutText(key.keys)));
        action->setShortcutContext(Qt::WindowShortcut);
        // Being the action's parent is not enough: a shortcut works only once the action has been
        // added to a widget.
        window->addAction(action);
        c.bindings.push_back({action, EventBinding::Event::Triggered, key.action});
    }
}

} // namespace

int autoFieldHeight(const ControlRow &row)
{
    // The layout was drawn with a window font whose text height is 13 pixels
    // at a character height of 11. An Arial-metric fallback face measures a
    // pixel less; it never makes a field smaller than the layout designed.
    const int designTextHeight = (row.charHeight * 13 + 5) / 11;
    const int textHeight = QFontMetrics(panelFont(row.charHeight, row.bold)).height();
    // At a character height of 16 the design height is (208 + 5) / 11 = 19, the 5 rounding 18.9 to
    // the nearest pixel, so the field is at least 27 high. At 11 it is 13, and a face that
    // measures 12 still gives 21.
    return std::max(textHeight, designTextHeight) + 8;
}

// Makes the controls in table order, then hands out the pictures, then chains the tab order. The
// widgets are children of the surface, which deletes them; the returned parts only point to them.
PanelParts buildPanel(QWidget *surface)
{
    PanelAccessible::install();
    PanelParts c;
    c.surface = surface;
    // The pictures go onto their controls once every control is made, so
    // that those read ahead (builtinpictures.h) have that long to be ready.
    std::vector<std::pair<ImageControl *, PictureId>> images;
    std::vector<std::pair<BitBtnControl *, PictureId>> glyphs;

    std::size_t fieldCount = 0;
    for (const ControlRow &row : kControlTable) {
        QWidget *widget = nullptr;
        switch (row.kind) {
        case ControlKind::Image: {
            auto *image = new ImageControl(surface);
            images.emplace_back(image, row.picture);
            // Without tracking, Qt reports mouse moves only while a button is held, so a row with
            // a move action needs it.
            image->setMouseTracking(row.onMouseMove.kind != ActionKind::None);
            assignImageRole(c, row, image);
            widget = image;
            break;
        }
        case ControlKind::Label: {
            auto *label = new LabelControl(surface);
            label->setCaption(layoutText(row.text));
            label->setColor(QColor(row.color));
            widget = label;
            break;
        }
        // Fields are numbered by the order of the Edit rows: the first goes to index 0, the next
        // to 1. Moving such a row in the table changes which field an index means, and one row too
        // many makes at() throw.
        case ControlKind::Edit: widget = c.fields.at(fieldCount++) = makeField(surface, row); break;
        case ControlKind::Memo: widget = c.memo = makeMemo(surface, row); break;
        case ControlKind::Button: {
            auto *button = new QPushButton(layoutText(row.text), surface);
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
        case ControlKind::BitBtn: {
            auto *button = new BitBtnControl(surface);
            glyphs.emplace_back(button, row.picture);
            if (ItemSlotControls *slot = itemSlotOf(c, row.name))
                slot->removeButton = button;
            widget = button;
            break;
        }
        case ControlKind::MainMenu:
        case ControlKind::OpenPictureDialog:
        case ControlKind::SavePictureDialog:
        case ControlKind::OpenDialog:
        case ControlKind::SaveDialog: break; // the window's (buildMenuAndDialogs)
        }
        if (!widget)
            continue;
        // makeField and makeMemo have already placed theirs. Placing a field again would replace
        // its automatic height with the row's and its text cursor with the arrow or the hand.
        if (row.kind != ControlKind::Edit && row.kind != ControlKind::Memo)
            place(widget, row, row.place.height);
        if (row.kind == ControlKind::Button)
            fitButtonCaptionWhenDrawn(static_cast<QPushButton *>(widget));
        widget->raise(); // creation order is the stacking order
        // Keeps the address of the table row, so the loop variable has to stay a reference; a copy
        // would leave the pointer dangling after each turn.
        c.created.emplace_back(widget, &row);
        if (row.onClick.kind != ActionKind::None)
            c.bindings.push_back({widget, EventBinding::Event::Click, row.onClick});
        if (row.onMouseMove.kind != ActionKind::None)
            c.bindings.push_back({widget, EventBinding::Event::MouseMove, row.onMouseMove});
    }

    const BuiltInPictures pictures = takeBuiltInPictures();
    for (const auto &[image, id] : images)
        image->setBuiltInPicture(pictures.at(id));
    for (const auto &[button, id] : glyphs)
        button->setGlyph(pictures.at(id));

    // Tab order: the controls that take the focus, by their tab order.
    std::vector<std::pair<int, QWidget *>> order;
    // A negative tab order keeps a control out of the chain.
    for (auto &[widget, row] : c.created)
        if (row->tabOrder >= 0)
            order.emplace_back(row->tabOrder, widget);
    // Compares the numbers only, and std::sort is not stable, so controls with equal tab orders
    // would come in no fixed order.
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Each call puts the second widget right after the first, so the pairs must run in ascending
    // order: A, B, C are linked as A to B, then B to C. With fewer than two entries nothing is
    // done.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
    return c;
}

void buildMenuAndDialogs(PanelControls &c, QMenuBar *menuBar)
{
    // Set before the loop because buildMenu adds its entries through c.menuBar.
    c.menuBar = menuBar;
    for (const ControlRow &row : kControlTable) {
        switch (row.kind) {
        case ControlKind::MainMenu:
            buildMenu(c);
            // The menu bar must already sit in its window: window() on a parentless bar returns
            // the bar itself, and the keys would be attached to that.
            buildKeys(c, menuBar->window());
            break;
        case ControlKind::OpenPictureDialog: c.pictureDialog = makeDialog(row); break;
        case ControlKind::SavePictureDialog: c.exportDialog = makeDialog(row); break;
        case ControlKind::OpenDialog: c.openRecordDialog = makeDialog(row); break;
        case ControlKind::SaveDialog: c.saveRecordDialog = makeDialog(row); break;
        default: break; // the panel's (buildPanel)
        }
    }
}

} // namespace brennix
