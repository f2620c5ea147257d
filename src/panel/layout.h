// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/panelsize.h"
#include "panel/look.h"

#include <QString>

#include <array>
#include <string_view>

namespace brennix {

// The window's fixed layout as data. The builder walks these tables in
// order, so the order of the control table is also the order in which the
// controls are created and stacked: a later control paints over an earlier
// one. All places are pixels from the top-left of the client area below the
// menu bar. A row also says what its control does: the action of each event
// and the slot that action acts on.

enum class ControlKind {
    Image,
    Label,
    Edit,
    Memo,
    Button,
    BitBtn,
    MainMenu,
    OpenPictureDialog,
    SavePictureDialog,
    OpenDialog,
    SaveDialog,
};

enum class CursorShape { Arrow, HandPoint };

// Pictures the layout carries, embedded from assets/.
enum class PictureId { None, Background, Portrait, Emblem, ItemIcon, EmptyCell, RemoveGlyph };

// What an event of a control does.
enum class ActionKind {
    None,
    FillBuffer,     // the start-up fill of the buffer from the fields
    NewRecord,      // "Новый"
    OpenRecord,     // "Открыть"
    SaveRecord,     // "Сохранить"
    Generate,       // "Генерация"
    CopyBack,       // "Обратно"
    Export,         // "Сохранить jpg"
    ReplacePicture, // the portrait or the emblem from the picture dialog
    ItemSlotClick,  // show the slot's item picture, then replace it
    ItemHover,      // show only the slot's remove button (no slot: none)
    RemoveItem,     // hide the slot's item picture
    Quit,           // close the window (a key only)
    OpenMenu,       // open the menu bar's first menu (a key only)
};

// What an action acts on. The six item slots come first, in the order of
// kItemSlots: two across, three down.
enum class Slot {
    TopLeft,
    TopRight,
    MiddleLeft,
    MiddleRight,
    BottomLeft,
    BottomRight,
    Portrait,
    Emblem,
    None
};
constexpr int kItemSlotCount = 6;

struct Action {
    constexpr Action(ActionKind kind = ActionKind::None, Slot slot = Slot::None) : kind(kind), slot(slot) {}
    ActionKind kind;
    Slot slot;
};

// The window's own OnCreate (FormCreate).
constexpr Action kFormCreateAction{ActionKind::FillBuffer};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

constexpr int kNoTab = -1; // takes no focus from Tab

struct ControlRow {
    std::string_view name;
    ControlKind kind = ControlKind::Image;
    Rect place;
    PictureId picture = PictureId::None;
    CursorShape cursor = CursorShape::Arrow;
    bool visible = true;
    int tabOrder = kNoTab;
    std::string_view text;    // caption, field default text or filter description (UTF-8)
    std::string_view pattern; // dialog filter pattern
    QRgb color = 0;           // label fill or field font colour
    int charHeight = 11;      // field font: 11 is 8 points, 13 is 10 points at 96 dpi
    bool bold = false;        // field font
    bool autoHeight = false;  // field height follows the font: its line height plus 8
    Action onClick;
    Action onMouseMove;
    // What assistive technology (a screen reader) calls the control, in the
    // window's language, and what it says of it besides (UTF-8).
    std::string_view accessibleName;
    std::string_view accessibleDescription;

private:
    // Defined before its users: clang evaluates the constant table below with
    // only the member templates it has already seen.
    template <class F> constexpr ControlRow with(F change) const
    {
        ControlRow r = *this;
        change(r);
        return r;
    }

public:
    constexpr ControlRow hand() const
    {
        return with([](ControlRow &r) { r.cursor = CursorShape::HandPoint; });
    }
    constexpr ControlRow clicks(Action a) const
    {
        return with([a](ControlRow &r) { r.onClick = a; });
    }
    constexpr ControlRow hovers(Action a) const
    {
        return with([a](ControlRow &r) { r.onMouseMove = a; });
    }
    constexpr ControlRow boldFont() const
    {
        return with([](ControlRow &r) { r.bold = true; });
    }
    constexpr ControlRow fitsFont() const
    {
        return with([](ControlRow &r) { r.autoHeight = true; });
    }
    constexpr ControlRow named(std::string_view name, std::string_view description = {}) const
    {
        return with([name, description](ControlRow &r) {
            r.accessibleName = name;
            r.accessibleDescription = description;
        });
    }
};

// Row makers, one per kind of control.
constexpr ControlRow row(std::string_view name, ControlKind kind, Rect place = {})
{
    ControlRow r;
    r.name = name;
    r.kind = kind;
    r.place = place;
    return r;
}
constexpr ControlRow image(std::string_view name, Rect place, PictureId picture)
{
    ControlRow r = row(name, ControlKind::Image, place);
    r.picture = picture;
    return r;
}
constexpr ControlRow label(std::string_view name, Rect place, QRgb fill, std::string_view caption = {})
{
    ControlRow r = row(name, ControlKind::Label, place);
    r.color = fill;
    r.text = caption;
    return r;
}
// A field of the record: the k-th field row of the table is field k.
constexpr ControlRow field(std::string_view name, Rect place, QRgb fontColor, int charHeight,
                           std::string_view defaultText, int tabOrder)
{
    ControlRow r = row(name, ControlKind::Edit, place);
    r.color = fontColor;
    r.charHeight = charHeight;
    r.text = defaultText;
    r.tabOrder = tabOrder;
    return r;
}
constexpr ControlRow memo(std::string_view name, Rect place, int tabOrder)
{
    ControlRow r = row(name, ControlKind::Memo, place);
    r.tabOrder = tabOrder;
    return r;
}
constexpr ControlRow button(std::string_view name, Rect place, std::string_view caption, int tabOrder,
                            ActionKind action)
{
    ControlRow r = row(name, ControlKind::Button, place);
    r.text = caption;
    r.tabOrder = tabOrder;
    r.onClick = {action};
    return r;
}
constexpr ControlRow component(std::string_view name, ControlKind kind, std::string_view description = {},
                               std::string_view pattern = {})
{
    ControlRow r = row(name, kind);
    r.text = description;
    r.pattern = pattern;
    return r;
}
// An item slot's parts: its empty cell beneath, its item picture, and its
// remove button in the item picture's top-right corner, hidden at start.
constexpr ControlRow emptyCell(std::string_view name, int left, int top, Slot slot, std::string_view access)
{
    return image(name, {left, top, 39, 38}, PictureId::EmptyCell)
        .hand()
        .clicks({ActionKind::ItemSlotClick, slot})
        .named(access, "Видна, когда предмет убран");
}
constexpr ControlRow itemPicture(std::string_view name, int left, int top, Slot slot, std::string_view access)
{
    return image(name, {left, top, 38, 38}, PictureId::ItemIcon)
        .hand()
        .clicks({ActionKind::ItemSlotClick, slot})
        .hovers({ActionKind::ItemHover, slot})
        .named(access, "Картинка предмета на панели");
}
constexpr ControlRow removeButton(std::string_view name, int left, int top, Slot slot, int tabOrder,
                                  std::string_view access)
{
    ControlRow r = row(name, ControlKind::BitBtn, {left, top, 9, 9});
    r.picture = PictureId::RemoveGlyph;
    r.visible = false;
    r.tabOrder = tabOrder;
    r.onClick = {ActionKind::RemoveItem, slot};
    return r.named(access, "Прячет картинку предмета; щелчок по пустой ячейке возвращает её");
}

constexpr int kContentWidth = 553;
constexpr int kContentHeight = 401;
constexpr int kWindowLeft = 193;
constexpr int kWindowTop = 104;
constexpr std::string_view kWindowCaption = "Brennix";

// clang-format off
constexpr std::array<ControlRow, 52> kControlTable{{
    image("Image1", {0, 0, 553, 169}, PictureId::Background).hovers({ActionKind::ItemHover, Slot::None})
        .named("Панель героя", "Фоновая картинка панели"),
    emptyCell("Image10", 480, 128, Slot::BottomRight, "Ячейка предмета 6"),
    emptyCell("Image11", 428, 127, Slot::BottomLeft,  "Ячейка предмета 5"),
    emptyCell("Image12", 428,  78, Slot::MiddleLeft,  "Ячейка предмета 3"),
    emptyCell("Image13", 478,  78, Slot::MiddleRight, "Ячейка предмета 4"),
    emptyCell("Image15", 479,  29, Slot::TopRight,    "Ячейка предмета 2"),
    emptyCell("Image14", 428,  29, Slot::TopLeft,     "Ячейка предмета 1"),
    label("Label2", { 45, 32, 92, 102}, colors::clNone).named("Подложка портрета"),
    label("Label1", {288, 80, 41,  48}, colors::clNone).named("Подложка эмблемы"),
    image("Image2", {292, 95, 32,  32}, PictureId::Emblem).hand().clicks({ActionKind::ReplacePicture, Slot::Emblem})
        .named("Эмблема", "Значок рядом с силой, ловкостью и интеллектом"),
    itemPicture("Image3", 428,  29, Slot::TopLeft,     "Предмет 1"),
    itemPicture("Image4", 478,  29, Slot::TopRight,    "Предмет 2"),
    itemPicture("Image5", 428,  78, Slot::MiddleLeft,  "Предмет 3"),
    itemPicture("Image6", 428, 127, Slot::BottomLeft,  "Предмет 5"),
    itemPicture("Image7", 478,  78, Slot::MiddleRight, "Предмет 4"),
    itemPicture("Image8", 478, 127, Slot::BottomRight, "Предмет 6"),
    image("Image9", {45, 32, 92, 102}, PictureId::Portrait).hand().clicks({ActionKind::ReplacePicture, Slot::Portrait})
        .named("Портрет", "Портрет героя"),
    label("Label3", {472, 184, 73, 17}, colors::clBtnFace, "By Quorvan").named("By Quorvan", "Автор"),
    field("Edit1",  {432,   0,  81, 21}, colors::clYellow, 11, "Золото",                    0).fitsFont().named("Золото"),
    field("Edit2",  {208,  80,  49, 21}, colors::clWhite,  11, "999-999",                   1).fitsFont().named("Урон", "Наименьший и наибольший"),
    field("Edit3",  {208, 120,  25, 21}, colors::clWhite,  11, "999",                       2).fitsFont().named("Броня"),
    field("Edit4",  { 48, 136,  89, 17}, colors::clLime,   11, " 9999 / 9999",              3).boldFont().named("Первая шкала", "Текущее и наибольшее, под портретом"),
    field("Edit5",  { 48, 152,  89, 17}, colors::clBlue,   11, " 9999 / 9999",              4).boldFont().named("Вторая шкала", "Текущее и наибольшее, под первой шкалой"),
    field("Edit6",  {168,  40, 233, 25}, colors::clWhite,  13, "Level Hero And Unit Name",  5).named("Уровень и род войск", "Строка под именем героя"),
    field("Edit7",  {168,  16, 233, 25}, colors::clWhite,  13, "Hero Name",                 6).named("Имя героя"),
    field("Edit8",  {328,  80,  25, 17}, colors::clWhite,  11, "999",                       7).named("Сила"),
    field("Edit9",  {328, 108,  25, 17}, colors::clWhite,  11, "999",                       8).named("Ловкость"),
    field("Edit10", {328, 133,  25, 17}, colors::clWhite,  11, "999",                       9).named("Интеллект"),
    field("Edit11", {352, 133,  33, 17}, colors::clLime,   11, "+999",                     10).named("Бонус интеллекта"),
    field("Edit12", {352, 108,  33, 17}, colors::clLime,   11, "+999",                     11).named("Бонус ловкости"),
    field("Edit13", {352,  80,  33, 17}, colors::clLime,   11, "+999",                     12).named("Бонус силы"),
    field("Edit14", {256,  80,  33, 21}, colors::clLime,   11, "+999",                     13).named("Бонус урона"),
    field("Edit15", {232, 120,  33, 21}, colors::clLime,   11, "+999",                     14).named("Бонус брони"),
    field("Edit16", {232, 144,  89, 21}, colors::clWhite,  11, "MS 522",                   15).fitsFont().named("Передвижение", "Строка после надписи о состоянии"),
    memo("Memo1", {0, 176, 465, 225}, 16).named("Буфер записи", "Шестнадцать значений панели, по одному в строке"),
    button("Button2", {470, 272, 75, 25}, "Открыть",       17, ActionKind::OpenRecord).named("Открыть", "Открыть запись .BX"),
    button("Button3", {470, 304, 75, 25}, "Сохранить",     18, ActionKind::SaveRecord).named("Сохранить", "Сохранить буфер как запись .BX"),
    button("Button1", {470, 240, 75, 25}, "Новый",         19, ActionKind::NewRecord).named("Новый", "Очистить буфер и все поля"),
    button("Button4", {470, 336, 75, 25}, "Генерация",     20, ActionKind::Generate).named("Генерация", "Записать поля в буфер"),
    button("Button5", {470, 368, 75, 25}, "Обратно",       21, ActionKind::CopyBack).named("Обратно", "Вернуть значения из буфера в поля"),
    button("Button6", {470, 208, 75, 25}, "Сохранить jpg", 22, ActionKind::Export).named("Сохранить jpg", "Сохранить панель картинкой JPEG"),
    removeButton("BitBtn1", 456, 128, Slot::BottomLeft,  23, "Убрать предмет 5"),
    removeButton("BitBtn2", 504, 128, Slot::BottomRight, 24, "Убрать предмет 6"),
    removeButton("BitBtn3", 456,  80, Slot::MiddleLeft,  25, "Убрать предмет 3"),
    removeButton("BitBtn4", 504,  80, Slot::MiddleRight, 26, "Убрать предмет 4"),
    removeButton("BitBtn5", 456,  32, Slot::TopLeft,     27, "Убрать предмет 1"),
    removeButton("BitBtn6", 504,  32, Slot::TopRight,    28, "Убрать предмет 2"),
    component("MainMenu1",          ControlKind::MainMenu),
    component("OpenPictureDialog1", ControlKind::OpenPictureDialog, "Bitmaps (*.bmp)", "*.bmp"),
    component("SavePictureDialog1", ControlKind::SavePictureDialog, "Jpg", "*.jpg"),
    component("OpenDialog1",        ControlKind::OpenDialog,        "BX", "*.BX"),
    component("SaveDialog1",        ControlKind::SaveDialog,        "BX", "*.BX"),
}};

// The item slots: each item picture with the empty cell beneath it and its
// remove button. The remove buttons are numbered from the bottom row up.
struct ItemSlotRow {
    Slot slot;
    std::string_view picture;
    std::string_view cell;
    std::string_view removeButton;
};

constexpr std::array<ItemSlotRow, kItemSlotCount> kItemSlots{{
    {Slot::TopLeft,     "Image3", "Image14", "BitBtn5"},
    {Slot::TopRight,    "Image4", "Image15", "BitBtn6"},
    {Slot::MiddleLeft,  "Image5", "Image12", "BitBtn3"},
    {Slot::MiddleRight, "Image7", "Image13", "BitBtn4"},
    {Slot::BottomLeft,  "Image6", "Image11", "BitBtn1"},
    {Slot::BottomRight, "Image8", "Image10", "BitBtn2"},
}};

struct MenuRow {
    std::string_view name;
    std::string_view caption;
    std::string_view parent; // empty for a top-level entry
    Action onClick;
};

// The three file entries run exactly the actions of the buttons with the
// same captions.
constexpr std::array<MenuRow, 6> kMenuTable{{
    {"N1", "Проект",        {},   {}},
    {"N2", "Новый",         "N1", {ActionKind::NewRecord}},
    {"N3", "Открыть",       "N1", {ActionKind::OpenRecord}},
    {"N4", "Сохранить",     "N1", {ActionKind::SaveRecord}},
    {"N5", "Редактировать", {},   {}},
    {"N6", "О программе",   {},   {}},
}};

// The window's keys. A key whose action a menu entry also runs is that
// entry's shortcut; the others belong to the window. Digits and function
// keys, not letters, reach the pictures, so that they are the same keys on
// a Cyrillic keyboard layout. `help` says what the key does, for --help.
struct KeyRow {
    std::string_view keys; // as QKeySequence reads it ("Ctrl+1")
    Action action;
    std::string_view help;
};

constexpr std::array<KeyRow, 20> kKeyTable{{
    {"F2",     {ActionKind::ReplacePicture, Slot::Portrait},    "replace the portrait"},
    {"F3",     {ActionKind::ReplacePicture, Slot::Emblem},      "replace the emblem"},
    {"Alt+1",  {ActionKind::ItemSlotClick,  Slot::TopLeft},     "replace item N; a removed item comes back first"},
    {"Alt+2",  {ActionKind::ItemSlotClick,  Slot::TopRight},    {}},
    {"Alt+3",  {ActionKind::ItemSlotClick,  Slot::MiddleLeft},  {}},
    {"Alt+4",  {ActionKind::ItemSlotClick,  Slot::MiddleRight}, {}},
    {"Alt+5",  {ActionKind::ItemSlotClick,  Slot::BottomLeft},  {}},
    {"Alt+6",  {ActionKind::ItemSlotClick,  Slot::BottomRight}, {}},
    {"Ctrl+1", {ActionKind::RemoveItem,     Slot::TopLeft},     "remove item N"},
    {"Ctrl+2", {ActionKind::RemoveItem,     Slot::TopRight},    {}},
    {"Ctrl+3", {ActionKind::RemoveItem,     Slot::MiddleLeft},  {}},
    {"Ctrl+4", {ActionKind::RemoveItem,     Slot::MiddleRight}, {}},
    {"Ctrl+5", {ActionKind::RemoveItem,     Slot::BottomLeft},  {}},
    {"Ctrl+6", {ActionKind::RemoveItem,     Slot::BottomRight}, {}},
    {"Ctrl+N", {ActionKind::NewRecord},                         "\"Новый\": empty the buffer and every field"},
    {"Ctrl+O", {ActionKind::OpenRecord},                        "\"Открыть\": open a record"},
    {"Ctrl+S", {ActionKind::SaveRecord},                        "\"Сохранить\": save the buffer as a record"},
    {"Ctrl+E", {ActionKind::Export},                            "\"Сохранить jpg\": save the panel as a JPEG picture"},
    {"F10",    {ActionKind::OpenMenu},                          "open the menu"},
    {"Ctrl+Q", {ActionKind::Quit},                              "quit"},
}};
// clang-format on

constexpr bool operator==(Action a, Action b)
{
    return a.kind == b.kind && a.slot == b.slot;
}

// The key of `action` in kKeyTable, or an empty view.
constexpr std::string_view keyOf(Action action)
{
    for (const KeyRow &row : kKeyTable)
        if (row.action == action)
            return row.keys;
    return {};
}

// A text of the tables (UTF-8) as a QString.
inline QString layoutText(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The row of the control named `name`, or nullptr.
constexpr const ControlRow *controlRow(std::string_view name)
{
    for (const ControlRow &row : kControlTable)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The two tables agree: every slot's controls exist and act on that slot.
constexpr bool slotTableMatchesControls()
{
    for (std::size_t k = 0; k < kItemSlots.size(); ++k) {
        const ItemSlotRow &s = kItemSlots[k];
        const ControlRow *picture = controlRow(s.picture);
        const ControlRow *cell = controlRow(s.cell);
        const ControlRow *remove = controlRow(s.removeButton);
        if (s.slot != Slot(k) || !picture || !cell || !remove)
            return false;
        if (picture->onClick.slot != s.slot || picture->onMouseMove.slot != s.slot ||
            cell->onClick.slot != s.slot || remove->onClick.slot != s.slot ||
            cell->onClick.kind != ActionKind::ItemSlotClick)
            return false;
    }
    return true;
}
static_assert(slotTableMatchesControls(), "the slot table and the control table disagree");

// Every visual control has a name for assistive technology, and no two
// share one: a screen reader's user tells the controls apart by them.
constexpr bool accessibleNamesDistinct()
{
    for (std::size_t i = 0; i < kControlTable.size(); ++i) {
        const ControlRow &a = kControlTable[i];
        const bool visual = a.kind == ControlKind::Image || a.kind == ControlKind::Label ||
                            a.kind == ControlKind::Edit || a.kind == ControlKind::Memo ||
                            a.kind == ControlKind::Button || a.kind == ControlKind::BitBtn;
        if (visual && a.accessibleName.empty())
            return false;
        for (std::size_t j = i + 1; j < kControlTable.size(); ++j)
            if (!a.accessibleName.empty() && a.accessibleName == kControlTable[j].accessibleName)
                return false;
    }
    return true;
}
static_assert(accessibleNamesDistinct(), "two controls share an accessible name, or one has none");

} // namespace brennix
