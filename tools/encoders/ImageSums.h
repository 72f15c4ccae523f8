#pragma once
// The senders' trailing 8-bit checks are byte sums over some fields of a
// record's little-endian image; the minute and snapshot encoders add up the
// same kinds of fields, so they share these. Any thread; no state.

#include <cstdint>

// Sum of the bytes img[from] .. img[to], both included.
uint32_t ImageSum(const uint8_t* img, int from, int to);

// Sum of the fields of the 96-byte money-flow image at off that are sent:
// all of classes 1..3, and of class 0 countA, plus countB for form 1 or
// volumeA and amountA for form 0 (the rest of class 0 the reader derives).
uint32_t FlowImageSum(const uint8_t* img, int off, int form);
