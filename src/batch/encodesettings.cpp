/*
 * Turns the stored positions of the option lists into encoder values and sends them. A full set is
 * built by fromPositions and sent by applyTo, while the fijar functions convert and send a single
 * value; with a null encoder they do nothing.
 */
#include "batch/encodesettings.h"

#include "platform/encodercomponent.h"

#include <iterator>

namespace {

// The index is the stored position, so inserting or reordering rates changes what existing
// positions mean. Position 7 is 160, the start value.
constexpr qint16 BitRates[] = {48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace

EncodeSettings EncodeSettings::atStart()
{
    constexpr Positions at = StartPositions;
    return fromPositions(at.bitrate, at.derechos, at.modo, at.original);
}

EncodeSettings EncodeSettings::fromPositions(qint16 bitrate, qint16 derechos, qint16 modo, qint16 original)
{
    // The values follow the struct's field order, with original before downMixOff, not the
    // parameter order; swapped bools would still compile.
    return {mp3encoder::bitRateFor(bitrate), mp3encoder::copyrightFor(derechos), mp3encoder::originalFor(original),
            mp3encoder::downMixOffFor(modo)};
}

void EncodeSettings::applyTo(EncoderComponent* encoder) const
{
    if (!encoder)
        return;
    encoder->setBitRate(bitRate);
    encoder->setCopyright(copyright);
    encoder->setDownMixOff(downMixOff);
    encoder->setOriginal(original);
}

namespace mp3encoder {

QList<qint16> bitRates()
{
    return QList<qint16>(std::begin(BitRates), std::end(BitRates));
}

qint16 bitRateFor(qint16 position)
{
    return position >= 0 && position < qint16(std::size(BitRates)) ? BitRates[position] : qint16(160);
}

bool copyrightFor(qint16 position)
{
    return position == 0;
}

bool downMixOffFor(qint16 position)
{
    // Any position but 1, even an invalid one, leaves the down-mix on.
    return position == 1;
}

bool originalFor(qint16 position)
{
    return position == 0;
}

void fijarbitrate(EncoderComponent* encoder, qint16 position)
{
    if (encoder)
        encoder->setBitRate(bitRateFor(position));
}

void fijarderechos(EncoderComponent* encoder, qint16 position)
{
    if (encoder)
        encoder->setCopyright(copyrightFor(position));
}

void fijarmodo(EncoderComponent* encoder, qint16 position)
{
    if (encoder)
        encoder->setDownMixOff(downMixOffFor(position));
}

void fijaroriginal(EncoderComponent* encoder, qint16 position)
{
    if (encoder)
        encoder->setOriginal(originalFor(position));
}

}  // namespace mp3encoder
