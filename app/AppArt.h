#pragma once
// The program's own pictures, drawn by code at run time so that nothing is
// taken from elsewhere: the window icon (also the refresh button's picture)
// and the about box's product picture. Both have an alpha channel.

#include <wx/bitmap.h>
#include <wx/icon.h>

// A page with a signature stroke and a round seal, size × size pixels.
wxBitmap windowIconBitmap(int size = 24);
wxIcon windowIcon();

inline constexpr int kAboutPictureWidth = 215;
inline constexpr int kAboutPictureHeight = 150;
// The product picture of the about box, 215 × 150 pixels.
wxBitmap aboutPicture();
