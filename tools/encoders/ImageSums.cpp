/*
 * Adds up selected bytes of a record image, with FlowImageSum choosing four-byte fields for
 * ImageSum to sum.
 */
#include "tools/encoders/ImageSums.h"

uint32_t ImageSum(const uint8_t* img, int from, int to)
{
    uint32_t s = 0;
    for (int i = from; i <= to; ++i)
        s += img[i];
    return s;
}

uint32_t FlowImageSum(const uint8_t* img, int off, int form)
{
    uint32_t s = 0;
    // The image is six rows of four 4-byte fields, and k is the column. Column 0 adds bytes 0-3
    // and 16-19 for form 1, or 0-3, 32-35 and 64-67 for form 0.
    for (int k = 0; k < 4; ++k) {
        s += ImageSum(img, off + 4 * k, off + 4 * k + 3);
        if (k > 0 || form == 1)
            s += ImageSum(img, off + 16 + 4 * k, off + 16 + 4 * k + 3);
        if (k > 0 || form == 0) {
            s += ImageSum(img, off + 32 + 4 * k, off + 32 + 4 * k + 3);
            s += ImageSum(img, off + 64 + 4 * k, off + 64 + 4 * k + 3);
        }
        if (k > 0) {
            s += ImageSum(img, off + 48 + 4 * k, off + 48 + 4 * k + 3);
            s += ImageSum(img, off + 80 + 4 * k, off + 80 + 4 * k + 3);
        }
    }
    return s;
}
