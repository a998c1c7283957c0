#pragma once

#include "batch/encodesettings.h"

#include <QtGlobal>

class QComboBox;

// The four option lists of the settings frame; batch/encodesettings.h turns their positions into values.
namespace mp3encoder {

// The list's selected position: the entry whose text the field shows, -1 when it shows no entry's text.
qint16 selectedPosition(const QComboBox* list);

void llenarbitrate(QComboBox* list, qint16 shown);
void llenarderechos(QComboBox* list, qint16 shown);
void llenarmodo(QComboBox* list, qint16 shown);
void llenaroriginal(QComboBox* list, qint16 shown);

}  // namespace mp3encoder
