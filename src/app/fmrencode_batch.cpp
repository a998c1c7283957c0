#include "app/fmrencode.h"

#include "ui_fmrencode.h"

void fmrencode::connectBatch()
{
}

void fmrencode::comp()
{
}
