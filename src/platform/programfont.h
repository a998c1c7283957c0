#pragma once

#include <QFont>

// The one face and size of every window's text.
//
// The windows are laid out in twips for the classic 8-point dialog font of the old toolkit; that
// face is not shipped here, and the usual stand-in at its nominal size (Liberation Sans at 11 px,
// Arial's metrics) is wider, so captions such as "Usar el directorio del archivo origen(WAV)" lost
// their end. Liberation Sans at 10 px keeps every caption inside the box it was drawn for.
namespace programfont {

constexpr int PixelSize = 10;
QString family();  // "Liberation Sans", from the fonts-liberation package

// The program's UI font: family() at PixelSize pixels, whatever the screen's resolution.
QFont dialogFont();

// Makes dialogFont() the application's font and maps the face names the layouts speak of
// ("MS Sans Serif", "Times New Roman") onto metric-compatible faces that are installed.
void apply();

}  // namespace programfont
