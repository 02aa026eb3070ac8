// The 80 x 25 cell array that both console backends draw into.
#pragma once

#include <string>

namespace platform {

constexpr int screenRows = 25;
constexpr int screenCols = 80;

struct Screen {
    char ch[screenRows][screenCols];
    unsigned char attr[screenRows][screenCols];
    int cursorRow = 0;
    int cursorCol = 0;

    Screen() { fill(' ', 7); }
    void fill(char c, unsigned char a);
    // Writes count cells from (row, col), continuing on the next row at the
    // right edge and stopping at the end of the screen.  Returns the cells
    // written.
    int write(int row, int col, const char* cells, int count);
    std::string row(int r) const { return std::string(ch[r], screenCols); }
    // The text of a row from col, count cells long.
    std::string text(int r, int col, int count) const;
};

}  // namespace platform
