// The wizard's pages by index, in the order of the page control, with the
// name of each page's sheet. Plain constants, so that the end-to-end driver,
// which only sees windows, names the pages as the wizard does.
#pragma once

inline constexpr int kFolderPage = 0;
inline constexpr int kReadmePage = 1;
inline constexpr int kProgressPage = 2;
inline constexpr int kFinishPage = 3;
inline constexpr int kPageCount = 4;

inline constexpr const char* kPageSheetNames[kPageCount] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
