// The pager's moves through a document, without a screen.
#include "kit/kit.h"
#include "viewer/viewer.h"

// Moves the top line of a page over a document and says how much must be redrawn: nothing, one
// scrolled line or the whole page. The largest top is count - page, where the last line stands at
// the bottom. A scroll bar click becomes a command for the same move, and the thumb's cell is
// worked out from top.
PagerDraw pager_move(Pager& p, int command) {
    const int last = p.count - p.page;
    switch (command) {
        case KEY_HOME:
            if (p.top == 0) return PagerDraw::NOTHING;
            p.top = 0;
            break;
        case KEY_UP:
            if (p.top == 0) return PagerDraw::NOTHING;
            --p.top;
            return PagerDraw::LINE_UP;
        case KEY_PGUP:
            if (p.top == 0) return PagerDraw::NOTHING;
            p.top -= p.page;
            break;
        case KEY_END:
            if (p.top == last) return PagerDraw::NOTHING;
            p.top = last;
            break;
        case KEY_DOWN:
            if (p.top >= last) return PagerDraw::NOTHING;
            ++p.top;
            return PagerDraw::LINE_DOWN;
        case KEY_PGDN:
            if (p.top == last) return PagerDraw::NOTHING;
            p.top += p.page;
            break;
        case PAGER_SHOW_TOP:
            break;
        default:
            return PagerDraw::NOTHING;
    }
    // The order matters: with count 5 and page 10, last is -5, and the second test brings top back
    // to 0.
    if (p.top > last) p.top = last;
    if (p.top < 0) p.top = 0;
    return PagerDraw::PAGE;
}

int pager_track_command(Pager& p, int cell, int track) {
    if (track <= 0) return 0;
    const int last = p.count - p.page;
    // Rounded to the nearest line: last 100, track 10 and cell 5 give 505 / 10 = 50.
    const long target = (static_cast<long>(cell) * last + track / 2) / track;
    if (target == p.top - 1) return KEY_UP;
    if (target == p.top + 1) return KEY_DOWN;
    if (target == p.top) return 0;
    p.top = static_cast<int>(target);
    return PAGER_SHOW_TOP;
}

int pager_thumb(const Pager& p, int track) {
    const int last = p.count - p.page;
    // At least 1, so a document that fits its page does not divide by zero.
    const int span = last > 1 ? last : 1;
    return static_cast<int>(static_cast<long>(track - 1) * p.top / span);
}
