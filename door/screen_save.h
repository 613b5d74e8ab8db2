// A saved copy of the whole local screen, and its repaint to the caller and the local
// terminal: what the DOS shell and the chat put back when they end.
#pragma once

#include <cstdint>

// A copy of the whole local screen: 25 rows of 80 cells, character then attribute.
inline constexpr int kScreenSaveSize = 4000;

// Sends rows 1 to 23 of a screen copy to the caller and through the local terminal.
void repaint_from_save(const uint8_t* save);
