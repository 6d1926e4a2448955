#include "qt/WindowFit.h"

#include <algorithm>

namespace orv {

QRect FitWindowToScreens(const QRect& want, const QSize& minimum, const QMargins& frame,
                         const std::vector<QRect>& screens, std::size_t primary) {
    if (screens.empty()) return want;
    const QRect outer(want.topLeft(), want.size().grownBy(frame));
    // The screen that shows most of the window; none: the primary one.
    std::size_t best = primary < screens.size() ? primary : 0;
    long long bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRect part = outer.intersected(screens[i]);
        const long long area = part.isEmpty() ? 0 : static_cast<long long>(part.width()) * part.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    const QRect area = screens[best];
    const int roomW = area.width() - frame.left() - frame.right();
    const int roomH = area.height() - frame.top() - frame.bottom();
    const int w = std::max(std::min(want.width(), roomW), minimum.width());
    const int h = std::max(std::min(want.height(), roomH), minimum.height());
    const int outerW = w + frame.left() + frame.right();
    const int outerH = h + frame.top() + frame.bottom();
    // Right and bottom edges first, then the left and top ones, which win where the window is
    // larger than the screen.
    int x = std::min(want.x(), area.x() + area.width() - outerW);
    int y = std::min(want.y(), area.y() + area.height() - outerH);
    x = std::max(x, area.x());
    y = std::max(y, area.y());
    return QRect(x, y, w, h);
}

}  // namespace orv
