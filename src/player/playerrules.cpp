/*
 * Converts the player's levels, balance and times into gains, slider values and Spanish text,
 * tells whether a sound file is shorter than it declares, and words the reasons for a failure. The
 * level functions all go through decibelsToGain(), and both the panorama and the spoken balance
 * start from balanceGains(), so what is heard and what is said agree. cutShort() looks at a file's
 * first bytes and hands them to the check for that format. The functions keep no state between
 * calls.
 */
#include "player/playerrules.h"

#include "platform/mp3header.h"

#include <algorithm>
#include <cmath>

namespace playerrules {

namespace {

// A factor of ten in amplitude is 20 dB, or 2000 hundredths: -2000 gives 0.1 and 0 gives 1.0.
double decibelsToGain(qint32 hundredths)
{
    return std::pow(10.0, hundredths / 2000.0);
}

}  // namespace

double volumeGain(qint32 volume)
{
    return decibelsToGain(std::clamp(volume, VolumeMin, VolumeMax));
}

double desktopVolume(qint32 volume)
{
    // The formula alone would give about 0.032 at -9000, so the lowest level is set to 0.0 by
    // hand.
    if (volume <= VolumeMin)
        return 0.0;
    return std::cbrt(volumeGain(volume));
}

std::optional<qint32> volumeFromDesktop(double volume)
{
    // NaN has to be caught first: it fails every comparison below and would reach lround(), which
    // has no defined result for it.
    if (std::isnan(volume))
        return std::nullopt;
    if (volume <= 0.0)
        return VolumeMin;
    // gain = volume^3, in hundredths of a decibel: 2000 * log10(volume^3).
    const double hundredths = 6000.0 * std::log10(std::min(volume, 1.0));
    // 0.5 gives 6000 * log10(0.5), about -1806. Very small volumes fall below the range, 0.01
    // giving -12000, and are raised to VolumeMin.
    return qint32(std::lround(std::clamp<double>(hundredths, VolumeMin, VolumeMax)));
}

ChannelGains balanceGains(qint32 balance)
{
    const qint32 b = std::clamp(balance, -BalanceLimit, BalanceLimit);
    // The sign only picks the side; the lowered channel always gets an attenuation, never a boost.
    const double lowered = decibelsToGain(-std::abs(b));
    if (b < 0)
        return {1.0, lowered};
    if (b > 0)
        return {lowered, 1.0};
    return {1.0, 1.0};
}

double panorama(qint32 balance)
{
    const ChannelGains g = balanceGains(balance);
    // At most one gain is below 1.0, so the order of these two tests does not matter. A balance of
    // 964 gives a left gain of about 0.33 and a position of about 0.67.
    if (g.right < 1.0)
        return g.right - 1.0;
    if (g.left < 1.0)
        return 1.0 - g.left;
    return 0.0;
}

QString balanceText(qint32 balance)
{
    const ChannelGains g = balanceGains(balance);
    // A balance of 100 gives gains of 0.891 and 1.0, so the left share is 0.891 / 1.891, or 47 %.
    // The right share is taken as the rest, so rounding cannot make the two miss 100.
    const int left = int(std::lround(100.0 * g.left / (g.left + g.right)));
    return QStringLiteral("%1 % izquierda, %2 % derecha").arg(left).arg(100 - left);
}

QString positionText(qint64 positionMs, qint64 durationMs)
{
    return clockText(positionMs) + QStringLiteral(" de ") + clockText(durationMs);
}

qint32 timesToPlay(qint32 count)
{
    return std::max<qint32>(count, 1);
}

QString clockText(qint64 milliseconds)
{
    if (milliseconds < 0)
        return QStringLiteral("--:--");
    // Part seconds are dropped, not rounded: 6400 ms reads 0:06. 3725000 ms is 3725 s, so h = 1, m
    // = 62 % 60 = 2, s = 5, and the text is 1:02:05.
    const qint64 seconds = milliseconds / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

quint64 littleEndian(const QByteArray& bytes, qsizetype at, int size)
{
    // Starts at the highest byte and shifts down to the first: 10 27 00 00 becomes 0x2710, or
    // 10000. The caller makes sure that at + size lies within the bytes.
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The data chunk's promise against the bytes there; a data chunk beyond the first bytes, or sized by
// a recording program that never knew the length (0, all ones), promises nothing.
bool wavCutShort(const QByteArray& start, qint64 fileSize)
{
    // The first chunk follows the 12 bytes of RIFF, size and WAVE; each chunk begins with a 4-byte
    // name and a 4-byte size.
    qsizetype at = 12;
    while (at + 8 <= start.size()) {
        const quint64 size = littleEndian(start, at + 4, 4);
        if (start.mid(at, 4) == "data")
            return size != 0 && size != 0xFFFFFFFFu && qint64(at + 8 + size) > fileSize + 1;
        // Chunks of odd size are followed by a padding byte, so a size of 5 moves on by 14.
        at += qsizetype(8 + size + (size & 1));
    }
    return false;
}

// An ASF header's File Properties object gives the file's whole size, unless the file was written
// as a broadcast, whose sizes mean nothing.
bool asfCutShort(const QByteArray& start, qint64 fileSize)
{
    static const QByteArray properties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    const qsizetype at = start.indexOf(properties, 30);
    // The last field read below ends at at + 92; an object that is missing or runs past these
    // bytes proves nothing.
    if (at < 0 || at + 92 > start.size())
        return false;
    const bool broadcast = littleEndian(start, at + 88, 4) & 0x1;
    const quint64 declared = littleEndian(start, at + 40, 8);
    return !broadcast && declared > 0 && quint64(fileSize) < declared;
}

}  // namespace

bool cutShort(const QByteArray& start, qint64 fileSize)
{
    static const QByteArray asfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WAVE")
        return wavCutShort(start, fileSize);
    if (start.startsWith(asfHeader))
        return asfCutShort(start, fileSize);
    // Everything else is tried as MP3; without a Xing or Info tag that carries a byte count the
    // answer is false.
    return mp3CutShort(start, fileSize);
}

bool mp3CutShort(const QByteArray& start, qint64 fileSize)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(start.constData());
    const std::size_t size = std::size_t(start.size());
    const std::optional<mp3::Id3v2Size> id3 = mp3::id3v2Size(bytes, size);
    const qint64 frame = id3 ? id3->totalBytes() : 0;
    // An ID3v2 tag that fills the bytes read hides the first frame, so nothing can be said.
    if (frame + 4 > start.size())
        return false;
    const std::optional<mp3::XingTag> tag = mp3::parseXingTag(bytes + frame, size - std::size_t(frame));
    if (!tag || !tag->bytes)
        return false;  // no byte count
    // With 1000000 declared, 50000 may be missing; with 60000 the floor of 4096 applies, as a
    // twentieth is only 3000.
    const qint64 declared = *tag->bytes;
    // A few frames short is rounding between encoders; a twentieth of the file is not.
    return declared > 0 && fileSize - frame < declared - std::max<qint64>(declared / 20, 4096);
}

QString filePatterns()
{
    return QStringLiteral("*.wav;*.mp3;*.wma;*.mid");
}

QString failureReason(Failure failure, const QString& detail)
{
    switch (failure) {
    case Failure::NotOnADrive:
        return QString::fromUtf8("El archivo no está en ninguna de las unidades del programa.");
    case Failure::Missing:
        return QString::fromUtf8("El archivo no existe.");
    case Failure::Unreadable:
        return QString::fromUtf8("El archivo no se puede leer (permisos o disco).");
    case Failure::NotAudio:
        return QString::fromUtf8("El archivo no es un archivo de sonido que el reproductor conozca.");
    case Failure::NoDecoder:
        if (detail.isEmpty())
            return QString::fromUtf8("Falta el decodificador para el formato de este archivo.");
        return QString::fromUtf8("Falta el decodificador para el formato de este archivo (%1).").arg(detail);
    case Failure::Damaged:
        return QString::fromUtf8("El archivo está dañado o incompleto.");
    case Failure::NoSound:
        return QString::fromUtf8("El archivo no contiene sonido que se pueda reproducir: está vacío o cortado.");
    case Failure::NoDevice:
        return QString::fromUtf8("No hay ningún dispositivo de sonido disponible en este equipo.");
    case Failure::Folder:
        return QString::fromUtf8("Es una carpeta, no un archivo.");
    case Failure::NotAFile:
        return QString::fromUtf8("No es un archivo común, sino una tubería, un dispositivo o un conector.");
    case Failure::NameNotText:
        return QString::fromUtf8("El nombre del archivo no es texto UTF-8 válido (los caracteres que no lo son se "
                                 "muestran como \uFFFD); cámbiele el nombre para poder usarlo.");
    // Leaves the switch for the general sentence below, which adds the player's own words when
    // there are some.
    case Failure::Other:
        break;
    }
    if (detail.isEmpty())
        return QString::fromUtf8("El reproductor no pudo abrir el archivo.");
    return QString::fromUtf8("El reproductor no pudo abrir el archivo: %1").arg(detail);
}

QString failureMessage(const QString& file, Failure failure, const QString& detail)
{
    // Both texts go into one arg() call, so a file name that contains %2 is not filled in with the
    // reason.
    return QString::fromUtf8("No se puede reproducir el archivo:\n%1\n\n%2").arg(file, failureReason(failure, detail));
}

QString failureTitle()
{
    return QString::fromUtf8("Reproductor de audio");
}

}  // namespace playerrules
