// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/panelaccessible.h"

#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/labelcontrol.h"
#include "panel/layout.h"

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
    // A hidden control counts as present only while its window shows; otherwise the base class's
    // state stands.
    if (keepsItsPlace() && widget()->window()->isVisible()) {
        s.invisible = false;
        s.offscreen = false;
    }
    // Being reported as present doesn't let a hidden control take the focus, so that claim is
    // withdrawn.
    s.focusable = s.focusable && widget()->isVisible();
    return s;
}

QString PanelAccessible::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    // isHidden() tells of the control's own hiding. With !isVisible(), a hidden window would make
    // an item that is still there sound removed.
    if (t == QAccessible::Description && row_.kind == ControlKind::Image && keepsItsPlace() &&
        widget()->isHidden())
        text = QStringLiteral("Предмет убран. ") + text;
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
    // modal dialog, and the reader waits for this call to return.
    QPointer<QWidget> target = widget();
    QMetaObject::invokeMethod(
        widget(),
        [target] {
            // If the control is destroyed before the event loop gets here, target is null, both
            // casts fail and nothing is pressed.
            if (auto *image = qobject_cast<ImageControl *>(target))
                image->press();
            else if (auto *button = qobject_cast<BitBtnControl *>(target))
                button->click();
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
