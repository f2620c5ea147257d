#pragma once

#include "panel/look.h"

#include <array>
#include <string_view>

namespace brennix {

// The window's fixed layout as data. The builder walks these tables in
// order, so the order of the control table is also the order in which the
// controls are created and stacked: a later control paints over an earlier
// one. All places are pixels from the top-left of the client area below the
// menu bar.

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

// The handlers of the main window, by name.
enum class Handler {
    None,
    FormCreate,
    Button1Click,
    Button2Click,
    Button3Click,
    Button4Click,
    Button5Click,
    Button6Click,
    Image1MouseMove,
    Image2Click,
    Image3Click,
    Image4Click,
    Image5Click,
    Image6Click,
    Image7Click,
    Image8Click,
    Image9Click,
    Image3MouseMove,
    Image4MouseMove,
    Image5MouseMove,
    Image6MouseMove,
    Image7MouseMove,
    Image8MouseMove,
    BitBtn1Click,
    BitBtn2Click,
    BitBtn3Click,
    BitBtn4Click,
    BitBtn5Click,
    BitBtn6Click,
};

struct ControlRow {
    std::string_view name;
    ControlKind kind;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    PictureId picture = PictureId::None;
    CursorShape cursor = CursorShape::Arrow;
    bool visible = true;
    int tabOrder = -1;        // -1: takes no focus from Tab
    std::string_view caption; // button and label captions, dialog filter descriptions (UTF-8)
    std::string_view pattern; // dialog filter pattern
    QRgb color = 0;           // label fill
    Handler onClick = Handler::None;
    Handler onMouseMove = Handler::None;
    int field = -1; // index into kFieldTable for the sixteen fields
};

struct FieldRow {
    std::string_view name;
    int left;
    int top;
    int width;
    int height;
    bool autoHeight; // height follows the font: its line height plus 8
    QRgb fontColor;
    int charHeight; // pixels: 11 is 8 points, 13 is 10 points at 96 dpi
    bool bold;
    std::string_view defaultText; // UTF-8
};

constexpr int kPanelWidth = 553;
constexpr int kPanelHeight = 169;
constexpr int kContentWidth = 553;
constexpr int kContentHeight = 401;
constexpr int kWindowLeft = 193;
constexpr int kWindowTop = 104;
constexpr std::string_view kWindowCaption = "Brennix";

// clang-format off
constexpr std::array<FieldRow, 16> kFieldTable{{
    {"Edit1",  432,   0,  81, 21, true,  colors::clYellow, 11, false, "Золото"},
    {"Edit2",  208,  80,  49, 21, true,  colors::clWhite,  11, false, "999-999"},
    {"Edit3",  208, 120,  25, 21, true,  colors::clWhite,  11, false, "999"},
    {"Edit4",   48, 136,  89, 17, false, colors::clLime,   11, true,  " 9999 / 9999"},
    {"Edit5",   48, 152,  89, 17, false, colors::clBlue,   11, true,  " 9999 / 9999"},
    {"Edit6",  168,  40, 233, 25, false, colors::clWhite,  13, false, "Level Hero And Unit Name"},
    {"Edit7",  168,  16, 233, 25, false, colors::clWhite,  13, false, "Hero Name"},
    {"Edit8",  328,  80,  25, 17, false, colors::clWhite,  11, false, "999"},
    {"Edit9",  328, 108,  25, 17, false, colors::clWhite,  11, false, "999"},
    {"Edit10", 328, 133,  25, 17, false, colors::clWhite,  11, false, "999"},
    {"Edit11", 352, 133,  33, 17, false, colors::clLime,   11, false, "+999"},
    {"Edit12", 352, 108,  33, 17, false, colors::clLime,   11, false, "+999"},
    {"Edit13", 352,  80,  33, 17, false, colors::clLime,   11, false, "+999"},
    {"Edit14", 256,  80,  33, 21, false, colors::clLime,   11, false, "+999"},
    {"Edit15", 232, 120,  33, 21, false, colors::clLime,   11, false, "+999"},
    {"Edit16", 232, 144,  89, 21, true,  colors::clWhite,  11, false, "MS 522"},
}};

constexpr ControlKind I = ControlKind::Image;
constexpr CursorShape Hand = CursorShape::HandPoint;
constexpr CursorShape Arrow = CursorShape::Arrow;

constexpr std::array<ControlRow, 52> kControlTable{{
    {"Image1",  I,   0,   0, 553, 169, PictureId::Background, Arrow, true, -1, {}, {}, 0, Handler::None, Handler::Image1MouseMove},
    {"Image10", I, 480, 128,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image8Click},
    {"Image11", I, 428, 127,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image6Click},
    {"Image12", I, 428,  78,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image5Click},
    {"Image13", I, 478,  78,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image7Click},
    {"Image15", I, 479,  29,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image4Click},
    {"Image14", I, 428,  29,  39,  38, PictureId::EmptyCell, Hand, true, -1, {}, {}, 0, Handler::Image3Click},
    {"Label2", ControlKind::Label, 45, 32, 92, 102, PictureId::None, Arrow, true, -1, {}, {}, colors::clNone},
    {"Label1", ControlKind::Label, 288, 80, 41, 48, PictureId::None, Arrow, true, -1, {}, {}, colors::clNone},
    {"Image2",  I, 292,  95,  32,  32, PictureId::Emblem,   Hand, true, -1, {}, {}, 0, Handler::Image2Click},
    {"Image3",  I, 428,  29,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image3Click, Handler::Image3MouseMove},
    {"Image4",  I, 478,  29,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image4Click, Handler::Image4MouseMove},
    {"Image5",  I, 428,  78,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image5Click, Handler::Image5MouseMove},
    {"Image6",  I, 428, 127,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image6Click, Handler::Image6MouseMove},
    {"Image7",  I, 478,  78,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image7Click, Handler::Image7MouseMove},
    {"Image8",  I, 478, 127,  38,  38, PictureId::ItemIcon, Hand, true, -1, {}, {}, 0, Handler::Image8Click, Handler::Image8MouseMove},
    {"Image9",  I,  45,  32,  92, 102, PictureId::Portrait, Hand, true, -1, {}, {}, 0, Handler::Image9Click},
    {"Label3", ControlKind::Label, 472, 184, 73, 17, PictureId::None, Arrow, true, -1, "By Quorvan", {}, colors::clBtnFace},
    {"Edit1",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  0, {}, {}, 0, Handler::None, Handler::None, 0},
    {"Edit2",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  1, {}, {}, 0, Handler::None, Handler::None, 1},
    {"Edit3",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  2, {}, {}, 0, Handler::None, Handler::None, 2},
    {"Edit4",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  3, {}, {}, 0, Handler::None, Handler::None, 3},
    {"Edit5",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  4, {}, {}, 0, Handler::None, Handler::None, 4},
    {"Edit6",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  5, {}, {}, 0, Handler::None, Handler::None, 5},
    {"Edit7",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  6, {}, {}, 0, Handler::None, Handler::None, 6},
    {"Edit8",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  7, {}, {}, 0, Handler::None, Handler::None, 7},
    {"Edit9",  ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  8, {}, {}, 0, Handler::None, Handler::None, 8},
    {"Edit10", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true,  9, {}, {}, 0, Handler::None, Handler::None, 9},
    {"Edit11", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 10, {}, {}, 0, Handler::None, Handler::None, 10},
    {"Edit12", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 11, {}, {}, 0, Handler::None, Handler::None, 11},
    {"Edit13", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 12, {}, {}, 0, Handler::None, Handler::None, 12},
    {"Edit14", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 13, {}, {}, 0, Handler::None, Handler::None, 13},
    {"Edit15", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 14, {}, {}, 0, Handler::None, Handler::None, 14},
    {"Edit16", ControlKind::Edit, 0, 0, 0, 0, PictureId::None, Arrow, true, 15, {}, {}, 0, Handler::None, Handler::None, 15},
    {"Memo1",   ControlKind::Memo,   0, 176, 465, 225, PictureId::None, Arrow, true, 16},
    {"Button2", ControlKind::Button, 470, 272, 75, 25, PictureId::None, Arrow, true, 17, "Открыть", {}, 0, Handler::Button2Click},
    {"Button3", ControlKind::Button, 470, 304, 75, 25, PictureId::None, Arrow, true, 18, "Сохранить", {}, 0, Handler::Button3Click},
    {"Button1", ControlKind::Button, 470, 240, 75, 25, PictureId::None, Arrow, true, 19, "Новый", {}, 0, Handler::Button1Click},
    {"Button4", ControlKind::Button, 470, 336, 75, 25, PictureId::None, Arrow, true, 20, "Генерация", {}, 0, Handler::Button4Click},
    {"Button5", ControlKind::Button, 470, 368, 75, 25, PictureId::None, Arrow, true, 21, "Обратно", {}, 0, Handler::Button5Click},
    {"Button6", ControlKind::Button, 470, 208, 75, 25, PictureId::None, Arrow, true, 22, "Сохранить jpg", {}, 0, Handler::Button6Click},
    {"BitBtn1", ControlKind::BitBtn, 456, 128, 9, 9, PictureId::RemoveGlyph, Arrow, false, 23, {}, {}, 0, Handler::BitBtn1Click},
    {"BitBtn2", ControlKind::BitBtn, 504, 128, 9, 9, PictureId::RemoveGlyph, Arrow, false, 24, {}, {}, 0, Handler::BitBtn2Click},
    {"BitBtn3", ControlKind::BitBtn, 456,  80, 9, 9, PictureId::RemoveGlyph, Arrow, false, 25, {}, {}, 0, Handler::BitBtn3Click},
    {"BitBtn4", ControlKind::BitBtn, 504,  80, 9, 9, PictureId::RemoveGlyph, Arrow, false, 26, {}, {}, 0, Handler::BitBtn4Click},
    {"BitBtn5", ControlKind::BitBtn, 456,  32, 9, 9, PictureId::RemoveGlyph, Arrow, false, 27, {}, {}, 0, Handler::BitBtn5Click},
    {"BitBtn6", ControlKind::BitBtn, 504,  32, 9, 9, PictureId::RemoveGlyph, Arrow, false, 28, {}, {}, 0, Handler::BitBtn6Click},
    {"MainMenu1",          ControlKind::MainMenu},
    {"OpenPictureDialog1", ControlKind::OpenPictureDialog, 0, 0, 0, 0, PictureId::None, Arrow, true, -1, "Bitmaps (*.bmp)", "*.bmp"},
    {"SavePictureDialog1", ControlKind::SavePictureDialog, 0, 0, 0, 0, PictureId::None, Arrow, true, -1, "Jpg", "*.jpg"},
    {"OpenDialog1",        ControlKind::OpenDialog,        0, 0, 0, 0, PictureId::None, Arrow, true, -1, "BX", "*.BX"},
    {"SaveDialog1",        ControlKind::SaveDialog,        0, 0, 0, 0, PictureId::None, Arrow, true, -1, "BX", "*.BX"},
}};

struct MenuRow {
    std::string_view name;
    std::string_view caption;
    std::string_view parent;    // empty for a top-level entry
    Handler onClick;
};

constexpr std::array<MenuRow, 6> kMenuTable{{
    {"N1", "Проект", {}, Handler::None},
    {"N2", "Новый", "N1", Handler::Button1Click},
    {"N3", "Открыть", "N1", Handler::Button2Click},
    {"N4", "Сохранить", "N1", Handler::Button3Click},
    {"N5", "Редактировать", {}, Handler::None},
    {"N6", "О программе", {}, Handler::None},
}};
// clang-format on

} // namespace brennix
