// The drawing kit's alpha blit: a 1000 x 700 image blended (mode 3, per-pixel
// and constant alpha) onto a back buffer within a dozen dirty rectangles,
// beside a plain copy (mode 0) of the same image within the same rectangles,
// timed in the same iterations:
//   x_copy   the blend's time over the copy's (1.0 = as fast)
// and, on its own line, the copy of the whole image with no clip list.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "launcher/dw_gdi_renderer.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

constexpr int kWidth = 1000;
constexpr int kHeight = 700;

// Random premultiplied pixels: each colour byte at most its alpha.
void FillRandom(dw_core& renderer, int id, std::mt19937& random)
{
    cairo_surface_t* s = renderer.Image(id).bitmap;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = data + y * stride + x * 4;
            const unsigned a = random() % 256;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(a == 0 ? 0 : random() % (a + 1));
            p[3] = static_cast<unsigned char>(a);
        }
    cairo_surface_mark_dirty(s);
}

// Twelve disjoint rectangles, 4 by 3 across the image: about a third of it,
// as a window redraw after scattered changes would see.
std::vector<TRect> DozenRects()
{
    std::vector<TRect> rects;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            const int left = 40 + col * 240, top = 30 + row * 230;
            rects.push_back({left, top, left + 150, top + 120});
        }
    return rects;
}

struct Scene {
    Scene()
    {
        std::mt19937 random(1000700);
        src = renderer.CreateImage(kWidth, kHeight);
        dst = renderer.CreateImage(kWidth, kHeight);
        FillRandom(renderer, src, random);
        FillRandom(renderer, dst, random);
    }
    dw_gdi_renderer renderer;
    int src = -1;
    int dst = -1;
};

void BM_Blit_Mode3_DozenDirtyRects(benchmark::State& state)
{
    Scene scene;
    const std::vector<TRect> clip = DozenRects();
    const TRect whole{0, 0, kWidth, kHeight};
    dw_blit_params blend;
    blend.mode = 3;
    blend.alpha = static_cast<std::uint8_t>(state.range(0));
    double blendSeconds = 0;
    double copySeconds = 0;
    scene.renderer.SetClipList(&clip);
    for (auto _ : state) {
        const double t0 = Now();
        scene.renderer.Blit(scene.dst, whole, scene.src, whole, blend);
        const double t1 = Now();
        scene.renderer.Blit(scene.dst, whole, scene.src, whole, dw_blit_params{});
        const double t2 = Now();
        state.SetIterationTime(t1 - t0);
        blendSeconds += t1 - t0;
        copySeconds += t2 - t1;
    }
    scene.renderer.SetClipList(nullptr);
    std::int64_t pixels = 0;
    for (const TRect& r : clip)
        pixels += std::int64_t(r.Width()) * r.Height();
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["x_copy"] = blendSeconds / copySeconds;
}

void BM_Baseline_Mode0_WholeImage(benchmark::State& state)
{
    Scene scene;
    const TRect whole{0, 0, kWidth, kHeight};
    for (auto _ : state)
        scene.renderer.Blit(scene.dst, whole, scene.src, whole, dw_blit_params{});
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Constant alpha 255 takes the first formula, 128 the second.
BENCHMARK(BM_Blit_Mode3_DozenDirtyRects)->Arg(255)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Mode0_WholeImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
