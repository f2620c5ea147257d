// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QAccessibleWidget>

namespace brennix {

struct ControlRow;

// How the panel's own controls show to assistive technology (a screen
// reader over AT-SPI). Qt describes its standard widgets itself; the panel's
// pictures, labels and remove buttons are drawn by the program, so this says
// what they are, by their rows of the control table:
// - the portrait, the emblem and the six item pictures are buttons whose
//   press does what a click does (an item slot's press also brings back a
//   removed item); an item picture stays there for the reader while its item
//   is removed, since the slot still takes the press, and says it is removed;
// - the remove buttons are buttons that can be pressed whether or not the
//   pointer has shown them;
// - the background and the empty cells are graphics, a label with a caption
//   is text, one without is a graphic.
// Presses are carried out after the call returns, as a click would be: a
// press that opens a dialog must not hold up the reader waiting for its
// answer; while the window's input is held they wait their turn behind it.
// Names are the controls' own (set by the builder); a picture's
// description starts with what it shows: a file's name, the built-in
// picture, or that the item is removed.
class PanelAccessible : public QAccessibleWidget {
public:
    PanelAccessible(QWidget *widget, const ControlRow &row);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

    // Makes the panel's controls known to Qt's accessibility (once per
    // process; later calls do nothing).
    static void install();

private:
    bool pressable() const;
    // The portrait, the emblem or an item picture.
    bool showsAPicture() const;
    // For an item slot's picture or empty cell: the cell, when the item is
    // removed; else nullptr.
    const QWidget *cellOfRemovedItem() const;
    // A control that stays there for the reader while it is hidden.
    bool keepsItsPlace() const;

    const ControlRow &row_;
};

} // namespace brennix
