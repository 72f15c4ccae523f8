// Draws the skin images of the three skins, the server-status pictures and
// each skin's skin.ini into a program folder:
//
//   skinart <program folder>
//
// writes <program folder>/skin/<id>/<name>.png for every image name the
// window frames load, skin/<id>/skin.ini, and res/logmsg.png (the six 16 by
// 16 pictures of the server-status list, left to right), and res/velmora.png,
// the program's icon in the desktop's menu.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/Graphics.h"

namespace {

// The id doubles as the folder name under skin/ and as the id line of skin.ini. The other shades
// of a skin are mixed from these three colours, with white and black, in DrawSkin and
// CaptionButtons.
struct Skin {
    std::string id;
    std::string name;  // GBK, the skin menu's caption
    TColor base;       // frame colour
    TColor edge;       // lines and glyphs
    TColor accent;     // hot state and text
};

const Skin kSkins[] = {
    {"black", "黑色", RGB(24, 24, 28), RGB(90, 90, 100), RGB(230, 190, 90)},
    {"yellow", "黄色", RGB(40, 34, 10), RGB(150, 130, 40), RGB(255, 220, 0)},
    {"lightgold", "浅金色", RGB(218, 205, 148), RGB(150, 120, 60), RGB(120, 60, 20)},
};

// Blends channel by channel in whole numbers, rounding down; 0 gives a and 100 gives b. The black
// skin's base (24, 24, 28) with 35 percent of its accent (230, 190, 90) gives (96, 82, 49). A
// percentage outside 0 to 100 could push a channel out of its byte.
TColor Mix(TColor a, TColor b, int percentOfB)
{
    auto m = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
    return RGB(m(GetRValue(a), GetRValue(b)), m(GetGValue(a), GetGValue(b)), m(GetBValue(a), GetBValue(b)));
}

// Joins folder and name as they stand, so the folder must already end in a slash. A failed save is
// reported and remembered but does not stop the run: the remaining images are still tried, and
// DrawSkin asks Failed once at its end.
class Writer {
public:
    explicit Writer(std::string folder) : m_folder(std::move(folder)) { }
    // Makes a w by h image filled with fill, lets draw paint on it, saves it.
    template <class Draw> void Image(const std::string& name, int w, int h, TColor fill, Draw draw)
    {
        // Each image gets a new bitmap and canvas, so pen, brush and font settings left by one
        // draw callback do not reach the next image.
        TBitmap b;
        b.SetSize(w, h);
        TCanvas& c = *b.Canvas();
        // The brush still holds fill when draw starts, so a shape drawn with a solid brush and no
        // colour of its own is filled with the background.
        c.Brush.Color = fill;
        c.FillRect({0, 0, w, h});
        draw(c, w, h);
        if (!b.SaveToFile(m_folder + name + ".png")) {
            std::fprintf(stderr, "cannot write %s%s.png\n", m_folder.c_str(), name.c_str());
            m_failed = true;
        }
    }
    bool Failed() const { return m_failed; }

private:
    std::string m_folder;
    bool m_failed = false;
};

void Centred(TCanvas& c, int w, int h, const std::string& text, TColor color, int pixels, bool bold = false)
{
    c.Font.Name = "黑体";
    c.Font.Height = -pixels;
    c.Font.Color = color;
    c.Font.Style = bold ? unsigned(fsBold) : 0u;
    // Without a clear brush the text would bring its own background box over the image. The solid
    // brush is put back afterwards because later shapes rely on it for their filling; the font
    // settings stay changed.
    c.Brush.Style = bsClear;
    TRect r{0, 0, w, h};
    c.DrawText(text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    c.Brush.Style = bsSolid;
}

// A caption button: a glyph in the middle; the hot state lighter, the pressed
// one darker and shifted.
void CaptionButtons(
    Writer& out, const Skin& s, const std::string& name, int w, int h, void (*glyph)(TCanvas&, int cx, int cy, TColor))
{
    // An empty suffix marks the rest state, which is why suffix[0] is enough to tell it from the
    // other two.
    struct State {
        const char* suffix;
        TColor fill;
        int shift;
    } states[] = {
        {"", s.base, 0}, {"_over", Mix(s.base, s.accent, 35), 0}, {"_click", Mix(s.base, RGB(0, 0, 0), 40), 1}};
    for (const State& st : states)
        out.Image(name + st.suffix, w, h, st.fill, [&](TCanvas& c, int cw, int ch) {
            // The shift moves the glyph right and down by one pixel when pressed: in a 29 by 20
            // button the centre goes from (14, 10) to (15, 11). Only window_close turns its glyph
            // white in the hot and pressed states; the other buttons keep the accent.
            glyph(c, cw / 2 + st.shift, ch / 2 + st.shift,
                name == "window_close" && st.suffix[0] ? RGB(255, 255, 255) : s.accent);
        });
}

// Draws two pixels wide and puts the width back to 1, so outlines drawn next with the same pen
// stay thin. The pen keeps the new colour.
void Line(TCanvas& c, int x0, int y0, int x1, int y1, TColor color)
{
    c.Pen.Color = color;
    c.Pen.Width = 2;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
    c.Pen.Width = 1;
}

// y grows downwards, so the two strokes meet at the lowest point and form an arrow head pointing
// down.
void GlyphMore(TCanvas& c, int x, int y, TColor k)
{
    Line(c, x - 4, y - 2, x, y + 2, k);
    Line(c, x, y + 2, x + 4, y - 2, k);
}
void GlyphMin(TCanvas& c, int x, int y, TColor k) { Line(c, x - 5, y + 3, x + 5, y + 3, k); }
void GlyphMax(TCanvas& c, int x, int y, TColor k)
{
    c.Brush.Style = bsClear;
    c.Pen.Color = k;
    c.Rectangle(x - 5, y - 5, x + 6, y + 5);
    c.Brush.Style = bsSolid;
}
// Two frames of the same size, the second three pixels right and three up. The clear brush leaves
// both outlines visible where they cross; a solid one would paint over part of the first.
void GlyphRestore(TCanvas& c, int x, int y, TColor k)
{
    c.Brush.Style = bsClear;
    c.Pen.Color = k;
    c.Rectangle(x - 5, y - 2, x + 3, y + 5);
    c.Rectangle(x - 2, y - 5, x + 6, y + 2);
    c.Brush.Style = bsSolid;
}
void GlyphClose(TCanvas& c, int x, int y, TColor k)
{
    Line(c, x - 4, y - 4, x + 4, y + 4, k);
    Line(c, x - 4, y + 4, x + 4, y - 4, k);
}

// A rounded rectangle whose corner ellipses are as wide and high as the whole box has no straight
// sides left: radii 17 and 9 give a 34 by 18 box with 34 by 18 corners. The outline takes the
// current pen and the inside the current brush, so callers set both first.
void Ellipse(TCanvas& c, int cx, int cy, int rx, int ry) { c.RoundRect(cx - rx, cy - ry, cx + rx, cy + ry, 2 * rx, 2 * ry); }

// The picture of page button i (page ids 0 to 8) around (x, y), some 36
// pixels square, in ink on ground: each page its own, so the row reads at a
// glance.
void PageIcon(TCanvas& c, int i, int x, int y, TColor ink, TColor ground)
{
    // Each picture starts with ink for both pen and brush. A case that clears the brush or takes
    // ground as a colour has to switch back itself before it draws a solid ink part.
    c.Pen.Color = ink;
    c.Brush.Color = ink;
    switch (i) {
    case 0:  // 操作策略: a rising line over an axis
        Line(c, x - 16, y + 15, x + 16, y + 15, ink);
        Line(c, x - 16, y - 15, x - 16, y + 15, ink);
        Line(c, x - 12, y + 8, x - 3, y - 1, ink);
        Line(c, x - 3, y - 1, x + 4, y + 5, ink);
        Line(c, x + 4, y + 5, x + 15, y - 10, ink);
        Line(c, x + 15, y - 10, x + 8, y - 10, ink);
        Line(c, x + 15, y - 10, x + 15, y - 3, ink);
        break;
    case 1:  // 岚枢晨会: the sun over the horizon
        Ellipse(c, x, y + 4, 8, 8);
        // Each ray runs from two thirds of its offset to the full offset, measured from the sun's
        // centre at (x, y + 4). For k = 1 the offset (-11, -7) truncates to (-7, -4), so the ray
        // goes from (x - 7, y) to (x - 11, y - 3).
        for (int k = 0; k < 5; ++k) {
            static const int dx[] = {-15, -11, 0, 11, 15}, dy[] = {4, -7, -12, -7, 4};
            Line(c, x + dx[k] * 2 / 3, y + 4 + dy[k] * 2 / 3, x + dx[k], y + 4 + dy[k], ink);
        }
        Line(c, x - 17, y + 14, x + 17, y + 14, ink);
        break;
    case 2:  // 今日视点: an eye
        c.Brush.Style = bsClear;
        Ellipse(c, x, y, 17, 9);
        c.Brush.Style = bsSolid;
        Ellipse(c, x, y, 6, 6);
        // The pupil is painted in the background colour to look like a hole, so it has to come
        // after the solid iris.
        c.Brush.Color = ground;
        c.Pen.Color = ground;
        Ellipse(c, x, y, 2, 2);
        break;
    case 3:  // 互动交流: two speech bubbles
        c.Brush.Style = bsClear;
        c.RoundRect(x - 17, y - 14, x + 5, y + 2, 8, 8);
        Line(c, x - 11, y + 2, x - 14, y + 8, ink);
        // The second bubble is solid and drawn last, so it hides the corner of the outlined one
        // where they overlap and seems to lie in front.
        c.Brush.Style = bsSolid;
        c.RoundRect(x - 3, y - 4, x + 17, y + 11, 8, 8);
        Line(c, x + 11, y + 11, x + 14, y + 16, ink);
        break;
    case 4:  // 独家报道: a page of a newspaper
        c.Brush.Style = bsClear;
        c.Rectangle(x - 13, y - 16, x + 13, y + 16);
        c.Brush.Style = bsSolid;
        c.FillRect({x - 9, y - 12, x + 9, y - 5});
        // The text lines fall at y - 1, y + 3, y + 7 and y + 11, below the headline block and
        // inside the page's lower edge at y + 16.
        for (int k = 0; k < 4; ++k)
            Line(c, x - 9, y - 1 + k * 4, x + 9, y - 1 + k * 4, ink);
        break;
    case 5:  // 行业动态: a factory with its chimney
        c.FillRect({x - 16, y + 1, x + 16, y + 15});
        c.FillRect({x + 7, y - 15, x + 12, y + 1});
        Line(c, x - 16, y + 1, x - 8, y - 6, ink);
        Line(c, x - 8, y - 6, x - 8, y + 1, ink);
        Line(c, x - 8, y + 1, x, y - 6, ink);
        Line(c, x, y - 6, x, y + 1, ink);
        // The windows are cut out by painting ground over the finished building, so they must
        // follow the body's FillRect.
        c.Brush.Color = ground;
        c.FillRect({x - 11, y + 6, x - 6, y + 11});
        c.FillRect({x - 1, y + 6, x + 4, y + 11});
        break;
    case 6:  // 投资闻道: an open book
        c.Brush.Style = bsClear;
        Line(c, x, y - 10, x, y + 14, ink);
        Line(c, x, y - 10, x - 16, y - 14, ink);
        Line(c, x - 16, y - 14, x - 16, y + 10, ink);
        Line(c, x - 16, y + 10, x, y + 14, ink);
        Line(c, x, y - 10, x + 16, y - 14, ink);
        Line(c, x + 16, y - 14, x + 16, y + 10, ink);
        Line(c, x + 16, y + 10, x, y + 14, ink);
        // The lines of print fall 2 pixels over 8 towards the spine, the same slope as the page
        // edges, which fall 4 over 16.
        for (int k = 0; k < 3; ++k) {
            Line(c, x - 12, y - 6 + k * 6, x - 4, y - 4 + k * 6, ink);
            Line(c, x + 4, y - 4 + k * 6, x + 12, y - 6 + k * 6, ink);
        }
        c.Brush.Style = bsSolid;
        break;
    case 7:  // 理财锦囊: a stack of coins
        // The coins go from bottom to top, centred at y + 10, y + 1 and y - 8. Each is 10 high but
        // only 9 above the last, so they touch, and the ground-coloured outline is what keeps them
        // apart.
        for (int k = 0; k < 3; ++k) {
            c.Brush.Color = ink;
            c.Pen.Color = ground;
            Ellipse(c, x - 4 + k * 4, y + 10 - k * 9, 12, 5);
        }
        c.Pen.Color = ink;
        break;
    case 8:  // 休闲人生: a cup of tea
        c.FillRect({x - 13, y - 4, x + 7, y + 12});
        // The handle is an outline only; its left part runs over the cup's edge at x + 7, so it
        // looks attached.
        c.Brush.Style = bsClear;
        Ellipse(c, x + 10, y + 3, 5, 5);
        c.Brush.Style = bsSolid;
        Line(c, x - 16, y + 15, x + 10, y + 15, ink);
        for (int k = 0; k < 2; ++k) {
            Line(c, x - 7 + k * 8, y - 8, x - 4 + k * 8, y - 12, ink);
            Line(c, x - 4 + k * 8, y - 12, x - 7 + k * 8, y - 16, ink);
        }
        break;
    default:
        break;
    }
    c.Brush.Style = bsSolid;
}

// root must end in a slash, which main sees to, since the paths are made by plain joining.
void DrawSkin(const std::string& root, const Skin& s)
{
    const std::string folder = root + "skin/" + s.id + "/";
    // A folder that already exists is no error, so the tool can run again over its earlier output.
    std::filesystem::create_directories(folder);
    Writer out(folder);
    const TColor light = Mix(s.base, RGB(255, 255, 255), 15);

    out.Image("frame_top", 947, 20, s.base, [&](TCanvas& c, int w, int h) {
        c.Pen.Color = s.edge;
        c.MoveTo(0, h - 1);
        c.LineTo(w, h - 1);
    });
    out.Image("frame_logo", 947, 62, light, [&](TCanvas& c, int w, int h) {
        // Only the even rows are drawn, and the odd ones keep light. The drawn rows move from
        // light at y = 0 to 96 percent base at y = 60, which gives a striped fade.
        for (int y = 0; y < h; y += 2) {
            c.Pen.Color = Mix(light, s.base, y * 100 / h);
            c.MoveTo(0, y);
            c.LineTo(w, y);
        }
    });
    out.Image("frame_left", 19, 128, s.base, [&](TCanvas& c, int, int h) {
        c.Pen.Color = s.edge;
        c.MoveTo(0, 0);
        c.LineTo(0, h);
    });
    out.Image("frame_right", 19, 128, s.base, [&](TCanvas& c, int w, int h) {
        c.Pen.Color = s.edge;
        c.MoveTo(w - 1, 0);
        c.LineTo(w - 1, h);
    });
    out.Image("frame_bottom", 947, 128, s.base, [&](TCanvas& c, int w, int h) {
        c.Pen.Color = s.edge;
        c.MoveTo(0, h - 1);
        c.LineTo(w, h - 1);
    });
    out.Image("DialogBackGround", 3, 56, light, [](TCanvas&, int, int) {});
    static const char* editions[] = {"甲款", "乙款", "丙款", "丁款"};
    for (int e = 1; e <= 4; ++e)
        out.Image("title_logo" + std::to_string(e), 395, 62, light, [&](TCanvas& c, int w, int h) {
            Centred(c, w, h, std::string("岚枢 ") + editions[e - 1], s.accent, 30, true);
        });

    const struct {
        const char* suffix;
        TColor dot;
    } status[] = {{"", RGB(40, 200, 60)}, {"_over", RGB(120, 240, 120)}, {"_click", RGB(20, 140, 40)}};
    for (const auto& st : status)
        out.Image(std::string("window_status") + st.suffix, 33, 20, s.base, [&](TCanvas& c, int, int) {
            c.Brush.Color = st.dot;
            c.Pen.Color = s.edge;
            // A 12 by 12 box with 12 by 12 corners comes out as a circle.
            c.RoundRect(11, 4, 23, 16, 12, 12);
        });

    // The name settles the file and, for window_close, the white glyph; the shape comes from the
    // glyph function alone. Each call writes three files.
    CaptionButtons(out, s, "window_more", 29, 20, GlyphMore);
    CaptionButtons(out, s, "window_mix", 28, 20, GlyphMin);
    CaptionButtons(out, s, "window_max", 28, 20, GlyphMax);
    CaptionButtons(out, s, "window_normal", 28, 20, GlyphRestore);
    CaptionButtons(out, s, "window_close", 43, 20, GlyphClose);

    struct Labelled {
        const char* name;
        int w, h;
        const char* text;
        int pixels;
    } labelled[] = {
        {"prev", 35, 33, "<", 20},
        {"back", 32, 33, ">", 20},
        {"btn_return", 34, 33, "主", 16},
        {"btn_qqservice", 95, 26, "在线客服", 14},
    };
    for (const Labelled& l : labelled)
        for (const char* suffix : {"", "_over", "_click"}) {
            // The empty suffix must be tested first, because it has no character at index 1. After
            // that the letter behind the underscore tells "_over" from "_click".
            const TColor fill = suffix[0] == 0 ? s.base
                : suffix[1] == 'o'             ? Mix(s.base, s.accent, 30)
                                               : Mix(s.base, RGB(0, 0, 0), 40);
            out.Image(std::string(l.name) + suffix, l.w, l.h, fill, [&](TCanvas& c, int w, int h) {
                c.Brush.Style = bsClear;
                c.Pen.Color = s.edge;
                c.RoundRect(0, 0, w, h, 6, 6);
                c.Brush.Style = bsSolid;
                Centred(c, w, h, l.text, s.accent, l.pixels);
            });
        }

    // The page buttons, page ids 0 to 8 in order.
    static const char* pages[] = {
        "操作策略", "岚枢晨会", "今日视点", "互动交流", "独家报道", "行业动态", "投资闻道", "理财锦囊", "休闲人生"};
    // i counts from 0 for the captions and PageIcon, while the files are numbered from 1: page 0
    // is menu1.png.
    for (int i = 0; i < 9; ++i)
        for (const char* suffix : {"", "_over", "_click"}) {
            const bool hot = suffix[0] != 0;
            const TColor fill = !hot ? s.base
                : suffix[1] == 'o'   ? Mix(s.base, s.accent, 20)
                                     : Mix(s.base, s.accent, 40);
            out.Image("menu" + std::to_string(i + 1) + suffix, 118, 86, fill, [&](TCanvas& c, int w, int h) {
                // The button's own fill is passed as ground, so the parts cut out of a picture
                // match the background in each of the three states.
                PageIcon(c, i, w / 2, 26, hot ? RGB(255, 255, 255) : s.accent, fill);
                // The picture is centred at y = 26 and reaches about 16 pixels down, to 42, so a
                // label starting at 48 stays clear of it.
                TRect label{0, 48, w, h - 6};
                c.Font.Name = "黑体";
                c.Font.Height = -14;
                c.Font.Color = hot ? RGB(255, 255, 255) : s.accent;
                c.Brush.Style = bsClear;
                c.DrawText(pages[i], label, DT_CENTER | DT_SINGLELINE);
                c.Brush.Style = bsSolid;
            });
        }

    out.Image("dialog_top", 800, 22, s.base, [&](TCanvas& c, int w, int h) {
        c.Pen.Color = s.edge;
        c.MoveTo(0, h - 1);
        c.LineTo(w, h - 1);
    });
    out.Image("dialog_title_icon", 16, 16, s.base, [&](TCanvas& c, int, int) {
        c.Brush.Color = s.accent;
        c.Pen.Color = s.accent;
        c.RoundRect(2, 2, 14, 14, 4, 4);
    });

    // skin.ini: GBK like every INI file of the program.
    std::ofstream(folder + "skin.ini", std::ios::binary) << "[skin]\r\nid=" << s.id << "\r\nname=" << s.name << "\r\n";
    // Checked only after all of this skin's images were tried, so each failure has its message.
    // The exit keeps main from going on to the next skin.
    if (out.Failed())
        std::exit(1);
}

// The server-status list's pictures: 0 quote-link login, 1 data-centre
// login, 2 errors and status texts, then three spares; fuchsia is the
// transparent colour of the strip.
void DrawStatusPictures(const std::string& root)
{
    // DrawIcon writes into this folder too and does not create it, so this function has to run
    // first.
    std::filesystem::create_directories(root + "res");
    TBitmap strip;
    strip.SetSize(96, 16);
    TCanvas& c = *strip.Canvas();
    c.Brush.Color = clFuchsia;
    c.FillRect({0, 0, 96, 16});
    const TColor colors[] = {RGB(30, 160, 60), RGB(30, 110, 200), RGB(210, 50, 40), RGB(220, 160, 20),
        RGB(120, 120, 120), RGB(150, 60, 180)};
    // Picture i owns the 16 columns from i * 16, and its disc leaves a 2 pixel margin: for i = 2
    // it spans x 34 to 46. The list finds a picture by its place, so the order of colors matters.
    for (int i = 0; i < 6; ++i) {
        c.Brush.Color = colors[i];
        c.Pen.Color = Mix(colors[i], RGB(0, 0, 0), 40);
        c.RoundRect(i * 16 + 2, 2, i * 16 + 14, 14, 12, 12);
    }
    c.Pen.Color = clWhite;
    c.Pen.Width = 2;
    c.MoveTo(2 * 16 + 8, 4);
    c.LineTo(2 * 16 + 8, 9);  // the error picture's "!"
    c.MoveTo(2 * 16 + 8, 11);
    c.LineTo(2 * 16 + 8, 12);
    if (!strip.SaveToFile(root + "res/logmsg.png"))
        std::exit(1);
}

// The program's icon, 128 by 128: a rising day line over three bars in a
// gold frame on the black skin's dark ground (PNG without transparency, so
// the ground fills the corners too).
void DrawIcon(const std::string& root)
{
    TBitmap icon;
    icon.SetSize(128, 128);
    TCanvas& c = *icon.Canvas();
    c.Brush.Color = RGB(24, 24, 28);
    c.FillRect({0, 0, 128, 128});
    c.Pen.Color = RGB(230, 190, 90);
    c.Pen.Width = 4;
    // The brush still holds the dark ground, so the frame's inside keeps the colour of the
    // corners.
    c.RoundRect(4, 4, 124, 124, 28, 28);
    const TColor bars[] = {RGB(30, 160, 60), RGB(210, 50, 40), RGB(210, 50, 40)};
    // The bars share their foot at y = 104 and rise by 14 each: their tops are at 84, 70 and 56,
    // and their left edges at 26, 54 and 82.
    for (int i = 0; i < 3; ++i) {
        c.Brush.Color = bars[i];
        c.Pen.Color = bars[i];
        c.Pen.Width = 1;
        c.FillRect({26 + i * 28, 84 - i * 14, 44 + i * 28, 104});
    }
    // The loop changed the pen's colour and width, so both are set again for the day line.
    c.Pen.Color = RGB(230, 190, 90);
    c.Pen.Width = 6;
    c.MoveTo(20, 72);
    c.LineTo(48, 52);
    c.LineTo(70, 62);
    c.LineTo(106, 26);
    if (!icon.SaveToFile(root + "res/velmora.png"))
        std::exit(1);
}

}  // namespace

// The font libraries keep caches for the life of the process; a sanitised
// build of this tool must not fail on them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // One suppression to a line. LeakSanitizer drops a leak when a pattern matches a frame of its
    // allocation stack, so leaks made through these libraries are ignored while the tool's own are
    // still reported.
    return "leak:libfontconfig.so\nleak:libpangoft2\nleak:libpango-1.0.so\nleak:libgobject-2.0.so\n";
}

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; a picture that could not be saved ends with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    // The empty test comes first because back() needs at least one character. "out" becomes
    // "out/", and "out/" stays as it is.
    if (root.empty() || root.back() != '/')
        root += '/';
    for (const Skin& s : kSkins)
        DrawSkin(root, s);
    DrawStatusPictures(root);
    DrawIcon(root);
    return 0;
}
