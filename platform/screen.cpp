// The cell array: filling, writing with wrap at the right edge, reading back.
#include "screen.h"

namespace platform {

// Fills, writes and reads back the cell array, keeping positions inside its fixed bounds. Writing
// changes characters only, so the attributes stay as the last fill left them.
void Screen::fill(char c, unsigned char a) {
    for (int r = 0; r < screenRows; ++r)
        for (int k = 0; k < screenCols; ++k) {
            ch[r][k] = c;
            attr[r][k] = a;
        }
}

int Screen::write(int row, int col, const char* cells, int count) {
    if (row < 0 || col < 0 || col >= screenCols) return 0;
    int written = 0;
    while (written < count && row < screenRows) {
        ch[row][col] = cells[written++];
        // Two cells fit from column 78; a third goes to column 0 of the next row.
        if (++col == screenCols) {
            col = 0;
            ++row;
        }
    }
    return written;
}

std::string Screen::text(int r, int col, int count) const {
    if (r < 0 || r >= screenRows || col < 0 || col >= screenCols) return {};
    // Asking for 10 cells from column 75 gives 5.
    if (col + count > screenCols) count = screenCols - col;
    return std::string(&ch[r][col], count);
}

}  // namespace platform
