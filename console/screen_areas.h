// Boxed screen pictures that open from their centre and cast a shadow, the output
// window, the colour of console output and the cursor.
#pragma once

#include <cstdint>

// A picture in screen layout: cells of two bytes (character, attribute), rows of 80.
using ScreenImage = std::uint8_t;

void put_screen_image(const ScreenImage* image, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                      std::int16_t y2, std::int16_t sx, std::int16_t sy);
void set_color(std::uint8_t attribute);
void set_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                std::int16_t scroll);
void move_cursor(std::int16_t column, std::int16_t row);
void show_cursor(std::int16_t on);
