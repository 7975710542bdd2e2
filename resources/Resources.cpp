/*
 * Holds the program's dialogs and its menu as constant tables and hands them out by numeric id.
 * Each table gives a window's title, size, font, style flags and controls, and may point to a menu
 * or to a function that supplies a picture. Dialog lookups go through one list of table addresses,
 * so callers get references to the tables themselves, not copies. An unknown dialog or menu id
 * throws, while an unknown string id gives an empty string.
 */
#include "resources/Resources.h"

#include <stdexcept>

#include "text/Cp1251.h"

namespace zelvor {
namespace {

using K = ControlKind;

// Fixes the id so that the control table can hold a plain function without arguments. The picture
// is drawn when this is first called, not while the tables are initialised before main, when Qt
// has no application object to draw text with.
QImage EmissionBitmap() { return BitmapResource(IDB_EMISSION); }

const MenuTemplate kGraphMenu{IDR_GRAPH_MENU,
                              {
                                  {static_cast<int>(ID_LOAD_GRAPH), "Загрузить график"},
                                  {static_cast<int>(ID_COORDINATES), "Координаты"},
                                  {static_cast<int>(ID_POINTS), "Точки"},
                              }};

const DialogTemplate kAbout{
    IDD_ABOUTBOX,
    "О программе Zelvor",
    0,
    0,
    421,
    130,
    "MS Sans Serif",
    8,
    kModalFrame | kCentered,
    nullptr,
    {
        {K::DefPushButton, 1, 365, 110, 50, 14, "OK"},
        {K::Picture, IDC_STATIC, 4, 5, 175, 121, "", &EmissionBitmap},
        {K::Static, IDC_STATIC, 218, 10, 160, 10, "Zelvor, версия 1.0"},
        {K::Static, IDC_STATIC, 183, 20, 235, 34,
         "Коэффициент истинной вторичной электронной эмиссии\n"
         "по решению кинетического уравнения: ряд из четырёх\n"
         "интегралов по энергии вторичных электронов для\n"
         "каждой энергии первичного пучка."},
        {K::Static, IDC_STATIC, 183, 52, 235, 32,
         "1.0: расчёт, отчёт, сохранение, график, просмотр GIF.\n"
         "Linux, Qt 6: окно не замирает во время расчёта,\n"
         "расчёт можно прервать, ошибка записи видна."},
        {K::Static, IDC_STATIC, 233, 85, 177, 20,
         "Интерфейс на русском языке, отчёты\n"
         "в кодировке Windows-1251."},
    }};

// Rows are 15 units apart, and a label shares its y with its edit box: the iterations row is the
// eighth, at 10 + 7 * 15 = 115. The last row's button ends at 145 + 15 = 160, just above the
// report box at 165, so another row means moving that box and enlarging the form.
const DialogTemplate kMainForm{
    IDD_ZELVOR_DIALOG,
    "Zelvor - Электронная эмиссия ",
    0,
    0,
    323,
    255,
    "MS Sans Serif",
    8,
    kModalFrame | kSysMenu | kCentered,
    nullptr,
    {
        {K::PushButton, 1, 260, 110, 55, 14, "Выход"},
        {K::MultiLineEdit, IDC_REPORT, 7, 165, 309, 81},
        {K::Static, IDC_STATIC, 5, 10, 170, 10, "Начальная энергия первичных электронов (Ep0) :"},
        {K::Static, IDC_STATIC, 5, 25, 170, 10, "Kонечная энергия первичных электронов (EpN) :"},
        {K::Static, IDC_STATIC, 5, 40, 141, 10, "Количество значений энергий (N) :"},
        {K::Static, IDC_STATIC, 5, 55, 179, 10, "Максимальная энергия вторичных электронов (Eo): "},
        {K::Static, IDC_STATIC, 5, 70, 143, 8, "Энергия Ферми (Ef): "},
        {K::Static, IDC_STATIC, 5, 85, 141, 8, "Высота потенциального барьера (W): "},
        {K::Static, IDC_STATIC, 5, 100, 115, 10, "Фаза рассеянной волны: "},
        {K::Static, IDC_STATIC, 5, 115, 166, 10, "Задайте число итераций расчета интеграла: "},
        {K::Edit, IDC_EP0, 193, 10, 40, 12},
        {K::Edit, IDC_EPN, 193, 25, 40, 12},
        {K::Edit, IDC_N, 193, 40, 40, 12},
        {K::Edit, IDC_EO, 193, 55, 40, 12},
        {K::Edit, IDC_EF, 193, 70, 40, 12},
        {K::Edit, IDC_W, 193, 85, 40, 12},
        {K::Edit, IDC_PHASE, 193, 100, 40, 12},
        {K::Edit, IDC_ITERATIONS, 193, 115, 40, 12},
        {K::DefPushButton, IDC_CALC, 261, 10, 55, 15, "Вычислить"},
        {K::PushButton, IDC_SAVE, 260, 50, 55, 15, "Сохранить"},
        {K::PushButton, IDC_BROWSE, 260, 145, 55, 15, "Обзор"},
        {K::Static, IDC_STATIC, 5, 130, 100, 10, "Обозначение материала :"},
        {K::Edit, IDC_MATERIAL, 194, 130, 40, 12},
        {K::PushButton, IDC_ABOUT, 260, 30, 55, 15, "О Программе"},
        {K::PushButton, 2, 260, 70, 55, 14, "Стереть все"},
        {K::PushButton, IDC_GRAPH, 260, 90, 55, 15, "График"},
        {K::Edit, IDC_PICTURE_PATH, 103, 145, 132, 12},
        {K::Static, IDC_STATIC, 5, 145, 89, 10, "Файл картинки графика :"},
    }};

const DialogTemplate kViewer{IDD_DRAW, "График", 0, 0, 288, 190, "MS Sans Serif", 8, kSysMenu | kSizingBorder, nullptr, {}};

// Keeps the menu's address, so this dialog and MenuResource refer to the same object.
const DialogTemplate kGraph{IDD_GRAPH,    "График", 0, 0, 290, 190, "MS Sans Serif", 8,
                            kSysMenu | kSizingBorder | kMaximizeBox, &kGraphMenu, {}};

}  // namespace

const DialogTemplate& DialogResource(int id) {
  // A linear search: 135 finds the graph window, while 128, an icon's id, matches nothing and
  // reaches the throw.
  for (const DialogTemplate* t : AllDialogResources())
    if (t->id == id) return *t;
  throw std::out_of_range("no dialog template " + std::to_string(id));
}

// DialogResource searches only this list, so a new template must be added here to be found. The
// pointers refer to static objects and must not be deleted.
std::vector<const DialogTemplate*> AllDialogResources() { return {&kAbout, &kMainForm, &kViewer, &kGraph}; }

const MenuTemplate& MenuResource(int id) {
  if (id == IDR_GRAPH_MENU) return kGraphMenu;
  throw std::out_of_range("no menu " + std::to_string(id));
}

std::string StringResource(int id) {
  if (id == IDS_ABOUTBOX) return Cp1251Literal("&О программе Zelvor...");
  // No exception here, unlike the lookups above: a caller must check for an empty result.
  return {};
}

}  // namespace zelvor
