#pragma once
// TImageEx: a picture that reports the mouse entering and leaving it, with
// itself as sender (OnMouseEnter, OnMouseLeave of the control). The frames'
// status icon is one. Main thread only.

#include "platform/desktop/StdCtrls.h"

class TImageEx : public TImage {
public:
    using TImage::TImage;
    const char* ClassName() const override { return "TImageEx"; }
};
