#include "app/fmrencode.h"

#include "ui_fmrencode.h"

void fmrencode::connectPlayerConfig()
{
}
