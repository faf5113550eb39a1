#pragma once

#include <QRect>

// The windows are laid out in twips, 1/1440 inch: 15 twips are one pixel at
// 96 dots per inch. Every position and size is rounded to the nearest pixel
// on its own, not truncated (158 twips are 10.53 px, so 11).

constexpr int px(int twips)
{
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}

constexpr QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

static_assert(px(158) == 11 && px(7) == 0 && px(8) == 1 && px(7560) == 504 && px(6540) == 436,
              "twips round to the nearest pixel");
