// The window's built-in font: 7 × 8 cells for the characters 32 (space) to
// 126, one byte per row, top row first. Bit 6 is the leftmost column and bit
// 0, always clear, the rightmost, which the next character's cell overlaps.
#pragma once

#include <cstdint>

constexpr int kVisFontFirst = 32;
constexpr int kVisFontGlyphs = 95;
constexpr int kVisFontCellWidth = 7;
constexpr int kVisFontCellHeight = 8;
constexpr int kVisFontAdvance = 6;

extern const uint8_t visFontGlyphs[kVisFontGlyphs][kVisFontCellHeight];
