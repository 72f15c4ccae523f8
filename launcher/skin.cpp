/*
 * Looks up button records by index, and prints a message and aborts when the index is out of
 * range.
 */
#include "launcher/skin.h"

#include <cstdio>
#include <cstdlib>

const CSpriteConfig::Record84& CSkin::GetButton(int btn_id) const
{
    if (btn_id < 0 || btn_id >= GetSpriteConfig().GetBtnCount()) {
        std::fprintf(stderr, "skin: assertion failed: btn_id < GetSpriteConfig().GetBtnCount()\n");
        std::abort();
    }
    return GetSpriteConfig().Buttons[static_cast<std::size_t>(btn_id)];
}
