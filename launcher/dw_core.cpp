/*
 * Keeps images and fonts under ids from one shared counter, and picks the corner at which turned
 * text starts.
 */
#include "launcher/dw_core.h"

dw_core::dw_core()
{
    m_images[-1] = dw_image{};
    m_fonts[-1] = nullptr;
}

dw_core::~dw_core() = default;

bool dw_core::Init(dw_target* window)
{
    m_window = window;
    return true;
}

const dw_image& dw_core::Image(int id) const
{
    auto it = m_images.find(id);
    // Relies on the constructor's -1 entry: at() throws std::out_of_range without it.
    return it != m_images.end() ? it->second : m_images.at(-1);
}

dw_image* dw_core::MutableImage(int id)
{
    if (id == -1)
        return nullptr;
    auto it = m_images.find(id);
    return it != m_images.end() ? &it->second : nullptr;
}

dw_font* dw_core::Font(int id) const
{
    auto it = m_fonts.find(id);
    return it != m_fonts.end() ? it->second : nullptr;
}

int dw_core::AddImage(const dw_image& record)
{
    const int id = m_nextId++;
    m_images[id] = record;
    return id;
}

int dw_core::AddFont(dw_font* font)
{
    const int id = m_nextId++;
    m_fonts[id] = font;
    return id;
}

TPoint TextStartCorner(const TRect& r, int escapement)
{
    // Results by escapement: 900 gives left-bottom, 1800 right-bottom, 2700 right-top, while 0,
    // 450 and 3600 give left-top.
    if (escapement % 1800 == 0 && escapement % 3600 != 0)
        return {r.Right, r.Bottom};
    if (escapement % 900 != 0 || escapement % 1800 == 0)
        return {r.Left, r.Top};
    if (escapement % 2700 != 0)
        return {r.Left, r.Bottom};
    return {r.Right, r.Top};
}
