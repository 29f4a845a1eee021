// The ids of the dialog templates in resources/templates/ and of their controls, by name. The
// numbers are the templates' own: a control's id is unique only within its template (1016 is a
// check box on the What page and the list box on the Files/Dirs page), so each name carries its
// template. Every widget built from a template is named "c<id>" (ControlName), which is how
// tests and the code find it.
#pragma once

namespace qm::shell {

// Templates.
inline constexpr int IDD_MAIN_WINDOW = 130;
inline constexpr int IDD_ABOUT = 132;
inline constexpr int IDD_SETTINGS = 137;
inline constexpr int IDD_WHAT = 139;
inline constexpr int IDD_START = 140;
inline constexpr int IDD_REPORT = 141;
inline constexpr int IDD_FILES = 5003;

// In every template that has them, and the results a dialog ends with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The main window (IDD_MAIN_WINDOW).
inline constexpr int IDC_MAIN_CONFIG = 3;
inline constexpr int IDC_MAIN_ABOUT = 4;
inline constexpr int IDC_MAIN_PROGRESS = 1007;

// The About box (IDD_ABOUT).
inline constexpr int IDC_ABOUT_TITLE = 1034;
inline constexpr int IDC_ABOUT_LIBRARY_LINK = 1033;
inline constexpr int IDC_ABOUT_MAIL_LINK = 1032;

// The settings page (IDD_SETTINGS), and the buttons its sheet adds beside the template.
inline constexpr int IDC_SETTINGS_BUFFER_SIZE = 1024;
inline constexpr int IDC_SETTINGS_OVERLAP = 1025;
inline constexpr int IDC_SHEET_SAVE = 22000;
inline constexpr int IDC_SHEET_LOAD = 22001;

// "What 2 Find/Replace?" (IDD_WHAT).
inline constexpr int IDC_WHAT_IGNORE_CASE = 1016;
inline constexpr int IDC_WHAT_MULTILINE = 1021;
inline constexpr int IDC_WHAT_DOT_ALL = 1022;
inline constexpr int IDC_WHAT_EXTENDED = 1023;
inline constexpr int IDC_WHAT_WHOLE_WORD = 1020;
inline constexpr int IDC_WHAT_PATTERN = 1013;
inline constexpr int IDC_WHAT_TEST = 1031;
inline constexpr int IDC_WHAT_SEARCH_ONLY = 1015;
inline constexpr int IDC_WHAT_REPLACEMENT = 1014;
inline constexpr int IDC_WHAT_IN_CONTENT = 1017;
inline constexpr int IDC_WHAT_IN_FILE_NAMES = 1018;
inline constexpr int IDC_WHAT_IN_DIR_NAMES = 1019;

// "Start!" (IDD_START).
inline constexpr int IDC_START_GO = 1021;  // "Search/Replace!", the accept button during a run
inline constexpr int IDC_START_SKIP_WORD = 1020;
inline constexpr int IDC_START_SKIP_FILE = 1022;
inline constexpr int IDC_START_CANCEL = 1024;
inline constexpr int IDC_START_PROCESS_ALL = 1023;
inline constexpr int IDC_START_TOTAL = 1026;
inline constexpr int IDC_START_ITEM = 1019;
inline constexpr int IDC_START_CONTEXT = 1018;

// "Report" (IDD_REPORT).
inline constexpr int IDC_REPORT_LIST = 1028;

// "Files/Dirs 2 find/replace in" (IDD_FILES).
inline constexpr int IDC_FILES_LIST = 1016;
inline constexpr int IDC_FILES_ALWAYS_ON_TOP = 1008;
inline constexpr int IDC_FILES_EMPTY = 1001;
inline constexpr int IDC_FILES_WIPE = 1013;
inline constexpr int IDC_FILES_DROPPED_COUNT = 1002;
inline constexpr int IDC_FILES_DIR_COUNT = 1010;
inline constexpr int IDC_FILES_FILE_COUNT = 1009;
inline constexpr int IDC_FILES_DEPTH = 1004;
inline constexpr int IDC_FILES_FOR_DIRS = 1005;
inline constexpr int IDC_FILES_FOR_FILES = 1006;
inline constexpr int IDC_FILES_EXPAND = 1003;
inline constexpr int IDC_FILES_NAME_FILTER = 1011;
inline constexpr int IDC_FILES_NAME_IGNORE_CASE = 1017;
inline constexpr int IDC_FILES_NAME_WHOLE_WORD = 1018;
inline constexpr int IDC_FILES_EXT_FILTER = 1007;
inline constexpr int IDC_FILES_EXT_IGNORE_CASE = 1019;
inline constexpr int IDC_FILES_EXT_WHOLE_WORD = 1020;

}  // namespace qm::shell
