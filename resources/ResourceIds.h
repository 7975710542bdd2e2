#pragma once
// Numbers of the resources and of the main form's controls and commands.

namespace zelvor {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_ZELVOR_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // the application icon
inline constexpr int IDD_DRAW = 129;       // picture viewer
inline constexpr int IDB_EMISSION = 134;   // the about box's picture
inline constexpr int IDD_GRAPH = 135;      // graph window
inline constexpr int IDR_GRAPH_MENU = 136;

inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // system menu item

// Main form.
inline constexpr int IDC_REPORT = 1000;
inline constexpr int IDC_EP0 = 1002;
inline constexpr int IDC_CALC = 1003;
inline constexpr int IDC_EPN = 1004;
inline constexpr int IDC_N = 1005;
inline constexpr int IDC_EO = 1006;
inline constexpr int IDC_EF = 1007;
inline constexpr int IDC_W = 1008;
inline constexpr int IDC_PHASE = 1009;
inline constexpr int IDC_ITERATIONS = 1010;
inline constexpr int IDC_SAVE = 1011;
inline constexpr int IDC_BROWSE = 1012;
inline constexpr int IDC_MATERIAL = 1013;
inline constexpr int IDC_ABOUT = 1014;
inline constexpr int IDC_GRAPH = 1015;
inline constexpr int IDC_PICTURE_PATH = 1021;

// Graph window menu.
inline constexpr unsigned ID_LOAD_GRAPH = 32771;
inline constexpr unsigned ID_COORDINATES = 32772;
inline constexpr unsigned ID_POINTS = 32773;

}  // namespace zelvor
