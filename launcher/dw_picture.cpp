#include "launcher/dw_picture.h"

void dw_picture::Draw(int backBuffer)
{
    // A strip of no frames, or a frame beyond it, has nothing to show (and
    // would divide by zero or read beside the image).
    if (Count <= 0 || Index < 0 || Index >= Count)
        return;
    const dw_image& image = m_renderer->Image(Image);
    const int frameWidth = image.width / Count;
    const TRect src{Index * frameWidth, 0, (Index + 1) * frameWidth, image.height};
    m_renderer->Blit(backBuffer, Rect(), Image, src, Params);
}
