// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/panelaccessible.h"

#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/labelcontrol.h"
#include "panel/layout.h"

#include "ui/inputhold.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace brennix {
namespace {

// Answers accessibility queries for the panel's drawn controls out of their control-table rows.
// Once install() has registered the factory, it looks up a widget's row by object name and builds
// an interface that takes its role from that row. The role then decides whether a press is
// offered, while the row supplies the key and tells whether a hidden control still counts as
// present. The interface holds a reference to its row, so the row has to outlive it.
QAccessible::Role roleOf(const ControlRow &row)
{
    switch (row.kind) {
    case ControlKind::BitBtn: return QAccessible::Button;
    case ControlKind::Label: return row.text.empty() ? QAccessible::Graphic : QAccessible::StaticText;
    case ControlKind::Image:
        if (row.onClick.kind == ActionKind::ReplacePicture ||
            (row.onClick.kind == ActionKind::ItemSlotClick && row.picture == PictureId::ItemIcon))
            return QAccessible::Button;
        return QAccessible::Graphic;
    default: return QAccessible::Client;
    }
}

QAccessibleInterface *panelControlFactory(const QString &className, QObject *object)
{
    // Only the panel's own drawn controls, and only those the control table
    // knows by their names; everything else is Qt's.
    if (className != QLatin1String("brennix::ImageControl") &&
        className != QLatin1String("brennix::LabelControl") &&
        className != QLatin1String("brennix::BitBtnControl"))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // The object name is the lookup key, so a control must have its name before it is first
    // queried.
    const QByteArray name = widget->objectName().toUtf8();
    const ControlRow *row = controlRow(std::string_view(name.constData(), std::size_t(name.size())));
    if (!row)
        return nullptr;
    return new PanelAccessible(widget, *row);
}

} // namespace

PanelAccessible::PanelAccessible(QWidget *widget, const ControlRow &row)
    : QAccessibleWidget(widget, roleOf(row)), row_(row)
{
}

bool PanelAccessible::pressable() const
{
    return role() == QAccessible::Button;
}

bool PanelAccessible::keepsItsPlace() const
{
    return row_.kind == ControlKind::BitBtn ||
           (row_.kind == ControlKind::Image && row_.onClick.kind == ActionKind::ItemSlotClick &&
            row_.picture == PictureId::ItemIcon);
}

QAccessible::State PanelAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    if (keepsItsPlace() && widget()->window()->isVisible()) {
        s.invisible = false;
        s.offscreen = false;
    }
    // The picture places take the focus from their keys, never from Tab.
    if (showsAPicture())
        s.focusable = true;
    else
        s.focusable = s.focusable && widget()->isVisible();
    // A removed item's place has the focus while the empty cell in its
    // place holds it for it.
    if (const QWidget *cell = cellOfRemovedItem()) {
        if (row_.picture == PictureId::ItemIcon)
            s.focused = cell->hasFocus();
        else
            s.focused = false;
    }
    return s;
}

const QWidget *PanelAccessible::cellOfRemovedItem() const
{
    if (row_.kind != ControlKind::Image || row_.onClick.kind != ActionKind::ItemSlotClick)
        return nullptr;
    const ItemSlotRow &slot = kItemSlots[std::size_t(row_.onClick.slot)];
    const QWidget *parent = widget()->parentWidget();
    if (!parent)
        return nullptr;
    const auto *picture = parent->findChild<QWidget *>(layoutText(slot.picture), Qt::FindDirectChildrenOnly);
    const auto *cell = parent->findChild<QWidget *>(layoutText(slot.cell), Qt::FindDirectChildrenOnly);
    return picture && cell && picture->isHidden() ? cell : nullptr;
}

bool PanelAccessible::showsAPicture() const
{
    return row_.kind == ControlKind::Image && pressable();
}

QString PanelAccessible::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    if (t != QAccessible::Description || !showsAPicture())
        return text;
    // What the place shows comes first: after a replace or a remove, that
    // is what the reader wants to hear.
    const auto *image = static_cast<const ImageControl *>(widget());
    if (keepsItsPlace() && widget()->isHidden())
        return QStringLiteral("Предмет убран. ") + text;
    if (!image->fileName().isEmpty())
        return QStringLiteral("Файл %1. ").arg(QFileInfo(image->fileName()).fileName()) + text;
    if (image->showsBuiltInPicture())
        return QStringLiteral("Встроенная картинка. ") + text;
    return text;
}

QStringList PanelAccessible::actionNames() const
{
    // A pressable control lists the press alone, yet doAction() still passes other action names on
    // to the base class.
    if (!pressable())
        return QAccessibleWidget::actionNames();
    return {pressAction()};
}

void PanelAccessible::doAction(const QString &actionName)
{
    if (!pressable() || actionName != pressAction())
        return QAccessibleWidget::doAction(actionName);
    // Later, as a click comes from the event loop: the press may open a
    // modal dialog, and the reader waits for this call to return. While
    // the window's input is held (a picture decoding), the press waits its
    // turn behind it as a click would; under a dialog it is refused as a
    // click is.
    QPointer<QWidget> target = widget();
    QMetaObject::invokeMethod(
        widget(),
        [target] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!target || (modal && modal != target->window()))
                return;
            InputHold::runInTurn([target] {
                if (auto *image = qobject_cast<ImageControl *>(target))
                    image->press();
                else if (auto *button = qobject_cast<BitBtnControl *>(target))
                    button->click();
            });
        },
        Qt::QueuedConnection);
}

QStringList PanelAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (!pressable() || actionName != pressAction())
        return QAccessibleWidget::keyBindingsForAction(actionName);
    const std::string_view key = keyOf(row_.onClick);
    if (key.empty())
        return {};
    return {layoutText(key)};
}

void PanelAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(panelControlFactory);
}

} // namespace brennix
