#include "panel/panelbuilder.h"

#include "panel/bitbtncontrol.h"
#include "panel/imagecontrol.h"
#include "panel/labelcontrol.h"
#include "picture/picturefile.h"
#include "record/codepageguard.h"

#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace brennix {
namespace {

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

int numberIn(std::string_view name)
{
    int n = 0;
    for (char c : name)
        if (c >= '0' && c <= '9')
            n = n * 10 + (c - '0');
    return n;
}

QString resourcePath(PictureId id)
{
    switch (id) {
    case PictureId::Background: return QStringLiteral(":/assets/background.jpg");
    case PictureId::Portrait: return QStringLiteral(":/assets/portrait.bmp");
    case PictureId::Emblem: return QStringLiteral(":/assets/emblem.bmp");
    case PictureId::ItemIcon: return QStringLiteral(":/assets/item.bmp");
    case PictureId::EmptyCell: return QStringLiteral(":/assets/emptycell.bmp");
    case PictureId::RemoveGlyph: return QStringLiteral(":/assets/remove.bmp");
    case PictureId::None: break;
    }
    return {};
}

void place(QWidget *w, const ControlRow &row, int left, int top, int width, int height)
{
    w->setObjectName(text(row.name));
    w->setGeometry(left, top, width, height);
    w->setCursor(row.cursor == CursorShape::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
    w->setVisible(row.visible);
}

QLineEdit *makeField(QWidget *surface, const ControlRow &row)
{
    const FieldRow &f = kFieldTable[std::size_t(row.field)];
    auto *edit = new QLineEdit(surface);
    installCodePageGuard(edit);
    edit->setFont(panelFont(f.charHeight, f.bold));
    QPalette p = edit->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, QColor(colors::clMenuText));
        p.setColor(g, QPalette::Text, QColor(f.fontColor));
    }
    edit->setPalette(p);
    edit->setFrame(true);
    edit->setText(text(f.defaultText));
    edit->setCursorPosition(0);
    const int height = f.autoHeight ? autoFieldHeight(f) : f.height;
    place(edit, row, f.left, f.top, f.width, height);
    edit->setCursor(Qt::IBeamCursor);
    return edit;
}

QPlainTextEdit *makeMemo(QWidget *surface, const ControlRow &row)
{
    auto *memo = new QPlainTextEdit(surface);
    installCodePageGuard(memo);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    memo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    memo->document()->setDocumentMargin(2);
    place(memo, row, row.left, row.top, row.width, row.height);
    memo->viewport()->setCursor(Qt::IBeamCursor);
    return memo;
}

std::unique_ptr<FileDialog> makeDialog(const ControlRow &row)
{
    const bool open = row.kind == ControlKind::OpenPictureDialog || row.kind == ControlKind::OpenDialog;
    const bool preview =
        row.kind == ControlKind::OpenPictureDialog || row.kind == ControlKind::SavePictureDialog;
    return std::make_unique<FileDialog>(open ? DialogKind::Open : DialogKind::Save, text(row.caption),
                                        text(row.pattern), preview);
}

void buildMenu(PanelControls &c)
{
    std::map<std::string_view, QMenu *> menus;
    for (const MenuRow &row : kMenuTable) {
        QAction *action = nullptr;
        const bool hasChildren = std::any_of(kMenuTable.begin(), kMenuTable.end(),
                                             [&](const MenuRow &r) { return r.parent == row.name; });
        if (row.parent.empty() && hasChildren) {
            QMenu *menu = c.menuBar->addMenu(text(row.caption));
            menu->setObjectName(text(row.name));
            menus[row.name] = menu;
            action = menu->menuAction();
        } else if (row.parent.empty()) {
            action = c.menuBar->addAction(text(row.caption));
        } else {
            action = menus.at(row.parent)->addAction(text(row.caption));
        }
        action->setObjectName(text(row.name));
        c.menuItem[std::size_t(numberIn(row.name))] = action;
        if (row.onClick != Handler::None)
            c.bindings.push_back({action, EventBinding::Event::Triggered, row.onClick});
    }
}

} // namespace

FieldControls PanelControls::fields() const
{
    FieldControls f{};
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = edit[i + 1];
    return f;
}

int autoFieldHeight(const FieldRow &row)
{
    // The layout was drawn with a window font whose text height is 13 pixels
    // at a character height of 11. An Arial-metric fallback face measures a
    // pixel less; it never makes a field smaller than the layout designed.
    const int designTextHeight = (row.charHeight * 13 + 5) / 11;
    const int textHeight = QFontMetrics(panelFont(row.charHeight, row.bold)).height();
    return std::max(textHeight, designTextHeight) + 8;
}

QImage embeddedPicture(PictureId id)
{
    // The embedded pictures go through the same readers as the user's files.
    return loadPictureFile(resourcePath(id));
}

PanelControls buildPanel(QWidget *surface, QMenuBar *menuBar)
{
    PanelControls c;
    c.surface = surface;
    c.menuBar = menuBar;
    std::map<PictureId, QImage> pictures;
    auto pictureFor = [&](PictureId id) -> const QImage & {
        auto it = pictures.find(id);
        if (it == pictures.end())
            it = pictures.emplace(id, embeddedPicture(id)).first;
        return it->second;
    };

    for (const ControlRow &row : kControlTable) {
        const int n = numberIn(row.name);
        QWidget *widget = nullptr;
        switch (row.kind) {
        case ControlKind::Image: {
            auto *image = new ImageControl(surface);
            image->setPicture(pictureFor(row.picture));
            image->setMouseTracking(row.onMouseMove != Handler::None);
            place(image, row, row.left, row.top, row.width, row.height);
            c.image[std::size_t(n)] = image;
            widget = image;
            break;
        }
        case ControlKind::Label: {
            auto *label = new LabelControl(surface);
            label->setCaption(text(row.caption));
            label->setColor(QColor(row.color));
            place(label, row, row.left, row.top, row.width, row.height);
            c.label[std::size_t(n)] = label;
            widget = label;
            break;
        }
        case ControlKind::Edit: widget = c.edit[std::size_t(n)] = makeField(surface, row); break;
        case ControlKind::Memo: widget = c.memo = makeMemo(surface, row); break;
        case ControlKind::Button: {
            auto *button = new QPushButton(text(row.caption), surface);
            button->setAutoDefault(false);
            button->setDefault(false);
            place(button, row, row.left, row.top, row.width, row.height);
            c.button[std::size_t(n)] = button;
            widget = button;
            break;
        }
        case ControlKind::BitBtn: {
            auto *button = new BitBtnControl(surface);
            button->setGlyph(pictureFor(row.picture));
            place(button, row, row.left, row.top, row.width, row.height);
            c.bitBtn[std::size_t(n)] = button;
            widget = button;
            break;
        }
        case ControlKind::MainMenu: buildMenu(c); break;
        case ControlKind::OpenPictureDialog: c.OpenPictureDialog1 = makeDialog(row); break;
        case ControlKind::SavePictureDialog: c.SavePictureDialog1 = makeDialog(row); break;
        case ControlKind::OpenDialog: c.OpenDialog1 = makeDialog(row); break;
        case ControlKind::SaveDialog: c.SaveDialog1 = makeDialog(row); break;
        }
        if (!widget)
            continue;
        widget->raise(); // creation order is the stacking order
        c.created.emplace_back(widget, &row);
        if (row.onClick != Handler::None)
            c.bindings.push_back({widget, EventBinding::Event::Click, row.onClick});
        if (row.onMouseMove != Handler::None)
            c.bindings.push_back({widget, EventBinding::Event::MouseMove, row.onMouseMove});
    }

    // Tab order: the controls that take the focus, by their tab order.
    std::vector<std::pair<int, QWidget *>> order;
    for (auto &[widget, row] : c.created)
        if (row->tabOrder >= 0)
            order.emplace_back(row->tabOrder, widget);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
    return c;
}

} // namespace brennix
