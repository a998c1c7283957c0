#pragma once

#include <QList>
#include <QtGlobal>

class EncoderComponent;

// The four choices of the settings frame as the encoder takes them, whoever made them: the window's
// option lists (stored positions) or the console's options.
struct EncodeSettings {
    qint16 bitRate = 160;  // kbit/s
    bool copyright = false;
    bool original = false;
    bool downMixOff = false;  // true keeps the channels; false mixes them down to one

    // The stored positions of the four option lists.
    struct Positions {
        qint16 bitrate;
        qint16 derechos;
        qint16 modo;
        qint16 original;
    };
    // What the option lists show at start: 160 kbit/s, copyright "No", down-mix on, original "No".
    static constexpr Positions StartPositions{7, 1, 0, 1};
    static EncodeSettings atStart();
    // From the stored positions of the four lists; a position outside its list gives the safe value.
    static EncodeSettings fromPositions(qint16 bitrate, qint16 derechos, qint16 modo, qint16 original);

    // Sends the four values to the encoder, in the order the window always sent them (bit rate,
    // copyright, down-mix, original); a value the encoder refuses is skipped silently.
    void applyTo(EncoderComponent* encoder) const;

    bool operator==(const EncodeSettings&) const = default;
};

namespace mp3encoder {

// The bit rates of the list, top to bottom.
QList<qint16> bitRates();

// Position -> value. Any position outside the lists (-1 included) falls back to the safe value.
qint16 bitRateFor(qint16 position);   // 0..11 -> 48..320 kbit/s, else 160
bool copyrightFor(qint16 position);   // true only for 0 ("Si")
bool downMixOffFor(qint16 position);  // true only for 1 ("Down Mix Desactivado")
bool originalFor(qint16 position);    // true only for 0 ("Si")

// Each sends its value to the encoder at once; a refused value is skipped silently.
void fijarbitrate(EncoderComponent* encoder, qint16 position);
void fijarderechos(EncoderComponent* encoder, qint16 position);
void fijarmodo(EncoderComponent* encoder, qint16 position);
void fijaroriginal(EncoderComponent* encoder, qint16 position);

}  // namespace mp3encoder
