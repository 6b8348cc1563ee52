/*
 * Two constant tables give the expected class, parent, text, bounds and tab position of the
 * controls in the DvLpfEditDlg and RqKalmanFilteringEditDlg dialogs. Rows refer to one another by
 * name: the GroupBox1 row stands before the rows that name it as parent, and the dialogs
 * themselves have no row. Both tables are inline, so source files that include the header share
 * one copy.
 */
#pragma once
// The stored layout of both dialogs, control by control in creation order: the headless tests check
// the descriptions against it and the GUI tests check the FLTK widgets.
#include <vector>

namespace zembrol::design::testing {

struct ControlLayout {
    const char* name;
    const char* kind;    // the control's class
    const char* parent;  // the parent's name
    // An empty string differs from nullptr: the edits Exponent and SizeTeaching expect empty text,
    // while the combo boxes carry no text at all.
    const char* text;    // caption or text; nullptr for the lists
    int left, top, width, height;
    // Counted from 0 within each parent: in the first table the children of GroupBox1 run from 0
    // to 4 and those of the dialog from 0 to 7.
    int tabOrder;  // -1 for labels
};

// The mode radio buttons are children of the dialog, not of RadioGroup2, although they lie inside
// its bounds: LowPassFiltering spans 136 to 273 across, within 16 to 425.
inline const std::vector<ControlLayout> kDvLpfLayout = {
    {"GroupBox1", "TGroupBox", "DvLpfEditDlg", "Параметры фильтра", 8, 8, 425, 193, 6},
    {"Label1", "TLabel", "GroupBox1", "Полоса пропускания", 8, 64, 106, 13, -1},
    {"Label2", "TLabel", "GroupBox1", "Масштаб разрешения  спектральных составляющих ", 8, 96, 270, 13, -1},
    {"Label3", "TLabel", "GroupBox1", "Степень вычитания шумов", 8, 128, 135, 13, -1},
    {"Label4", "TLabel", "GroupBox1", "Степень подавления выбросов", 168, 160, 158, 13, -1},
    {"BandWidth", "TEdit", "GroupBox1", "BandWith", 120, 64, 33, 21, 0},
    {"FrequencyResolution", "TComboBox", "GroupBox1", nullptr, 288, 96, 57, 19, 1},
    {"SubstractionNoiseDegree", "TComboBox", "GroupBox1", nullptr, 152, 128, 121, 19, 2},
    {"CheckOvershoot", "TCheckBox", "GroupBox1", "Устранять выбросы", 8, 160, 129, 17, 3},
    {"SuppressionDegree", "TComboBox", "GroupBox1", nullptr, 336, 160, 81, 19, 4},
    {"Apply", "TButton", "DvLpfEditDlg", "Применить", 32, 208, 89, 25, 0},
    {"Cancel", "TButton", "DvLpfEditDlg", "Отмена", 168, 208, 97, 25, 1},
    {"RadioGroup2", "TRadioGroup", "DvLpfEditDlg", "Режим работы", 16, 24, 409, 41, 2},
    {"NoneFiltering", "TRadioButton", "DvLpfEditDlg", "Нет фильтрации", 24, 40, 105, 17, 3},
    {"LowPassFiltering", "TRadioButton", "DvLpfEditDlg", "Фильтр нижних частот", 136, 40, 137, 17, 4},
    {"SubstractNoise", "TRadioButton", "DvLpfEditDlg", "Вычитание шума", 280, 40, 129, 17, 5},
    {"Help", "TButton", "DvLpfEditDlg", "Справка", 312, 208, 97, 25, 7},
};

// RadioGroup2 is a sibling of GroupBox1 that lies over it: its vertical span of 24 to 81 falls
// within the box's 8 to 201.
inline const std::vector<ControlLayout> kRqKalmanLayout = {
    {"GroupBox1", "TGroupBox", "RqKalmanFilteringEditDlg", "Параметры фильтра", 8, 8, 425, 193, 5},
    {"Label1", "TLabel", "GroupBox1", "Порядок фильта", 80, 96, 84, 13, -1},
    {"Label2", "TLabel", "GroupBox1", "Размер усредняющего окна", 8, 136, 144, 13, -1},
    {"Exponent", "TEdit", "GroupBox1", "", 176, 96, 57, 21, 0},
    {"SizeTeaching", "TEdit", "GroupBox1", "", 176, 136, 57, 21, 1},
    {"Apply", "TButton", "RqKalmanFilteringEditDlg", "Применить", 32, 208, 89, 25, 0},
    {"Cancel", "TButton", "RqKalmanFilteringEditDlg", "Отмена", 168, 208, 97, 25, 1},
    {"RadioGroup2", "TRadioGroup", "RqKalmanFilteringEditDlg", "Режим работы", 16, 24, 409, 57, 2},
    {"Recursive", "TRadioButton", "RqKalmanFilteringEditDlg", "Фильтр с бесконечной памятью", 24, 48, 193, 17,
     3},
    {"MovingAverage", "TRadioButton", "RqKalmanFilteringEditDlg", "Фильтр с конечной памятью", 248, 48, 169,
     17, 4},
    {"Help", "TButton", "RqKalmanFilteringEditDlg", "Справка", 312, 208, 97, 25, 6},
};

}  // namespace zembrol::design::testing
