#pragma once
// The icon beside each verdict word: the desktop theme's emblem-ok,
// dialog-error and dialog-warning (as other PDF viewers show them), else
// one drawn here (a green tick, a red cross, an amber exclamation mark) so
// that the row never stands without one.

#include <wx/bitmap.h>

#include "app/SignatureTexts.h"

wxBitmap verdictIcon(Norvik::veloris::app::Verdict verdict, int size = 16);
