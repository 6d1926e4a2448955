#pragma once
// Where a top-level window goes so that all of it, frame included, lies on a screen: the window
// managers place a window's frame at the position asked for and give its client area the size asked
// for, so both are fitted together.
#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

namespace orv {

// want: the frame's top-left corner and the client area's size. minimum: the smallest client size
// the window's layout allows. frame: the frame's widths around the client area. screens: the
// available area of each screen (without panels and docks); primary: the one to use when the
// window lies on none of them. The result is in want's terms: the client area shrunk to fit the
// screen holding most of the window (never below minimum), then the frame moved inside it,
// its top-left corner last so that the title bar and the menus stay reachable.
QRect FitWindowToScreens(const QRect& want, const QSize& minimum, const QMargins& frame,
                         const std::vector<QRect>& screens, std::size_t primary);

// The frame widths of a window the window manager has not framed yet: a title bar and thin borders.
inline constexpr QMargins kAssumedFrame{4, 30, 4, 4};

}  // namespace orv
