#pragma once
// The picture item: one frame of a horizontal strip of equal frames of an
// image, put on the item's rectangle with its blit parameters. Main thread
// only.

#include "launcher/dw_widget_list.h"

class dw_picture : public dw_widget {
public:
    using dw_widget::dw_widget;

    // Blits frame Index of Count equal frames of Image (each a Count-th of
    // the image's width, rounded down) to the item's rectangle. Draws
    // nothing when Count is 0 or less or Index is not one of its frames.
    void Draw(int backBuffer) override;

    int Index = 0;
    int Count = 1;
    int Image = -1;
    dw_blit_params Params;
};
