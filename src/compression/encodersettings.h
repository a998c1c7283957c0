#pragma once

#include <QtGlobal>

class QComboBox;
class EncoderComponent;

// The four option lists of the settings frame and how a stored position becomes an encoder value.
namespace mp3encoder {

// The list's selected position: the entry whose text the field shows, -1 when it shows no entry's text.
qint16 selectedPosition(const QComboBox* list);

// Position -> value. Any position outside the lists (-1 included) falls back to the safe value.
qint16 bitRateFor(qint16 position);   // 0..11 -> 48..320 kbit/s, else 160
bool copyrightFor(qint16 position);   // true only for 0 ("Si")
bool downMixOffFor(qint16 position);  // true only for 1 ("Down Mix Desactivado")
bool originalFor(qint16 position);    // true only for 0 ("Si")

void llenarbitrate(QComboBox* list, qint16 shown);
void llenarderechos(QComboBox* list, qint16 shown);
void llenarmodo(QComboBox* list, qint16 shown);
void llenaroriginal(QComboBox* list, qint16 shown);

// Each sends its value to the encoder at once; a refused value is skipped silently.
void fijarbitrate(EncoderComponent* encoder, qint16 position);
void fijarderechos(EncoderComponent* encoder, qint16 position);
void fijarmodo(EncoderComponent* encoder, qint16 position);
void fijaroriginal(EncoderComponent* encoder, qint16 position);

}  // namespace mp3encoder
