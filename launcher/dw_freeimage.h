#pragma once
// The kit's use of FreeImage, kept in one unit so that its Windows-style type
// names stay out of every other header: starting and stopping it, reading a
// bitmap (BMP) file's bytes and writing an image in the format a file name
// gives. Main thread only (FreeImage's plug-in table is not guarded).

#include <string>
#include <string_view>

#include "launcher/dw_load_png.h"

// Starts FreeImage (counted: each call needs one FreeImageStop).
void FreeImageStart();
void FreeImageStop();

// The bitmap file in bytes as a 32-bit BGRA image, top row first; opaque
// unless the file holds 32 bits a pixel, whose fourth byte is kept. nullptr
// when FreeImage cannot read it. The caller checks the header first
// (CheckBitmapHeader).
dw_surface DecodeBitmapFile(std::string_view bytes);

// The image copied to 24 bits a pixel and encoded in the format fileName's
// extension names, with default options, into *out. False when the name
// gives no format, the format cannot be written at 24 bits, or the encoding
// fails.
bool EncodeImage24(cairo_surface_t* image, const std::string& fileName, std::string* out);
