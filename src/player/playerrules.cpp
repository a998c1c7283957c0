#include "player/playerrules.h"

#include <algorithm>
#include <cmath>

namespace playerrules {

namespace {

double decibelsToGain(qint32 hundredths)
{
    return std::pow(10.0, hundredths / 2000.0);
}

}  // namespace

double volumeGain(qint32 volume)
{
    return decibelsToGain(std::clamp(volume, VolumeMin, VolumeMax));
}

ChannelGains balanceGains(qint32 balance)
{
    const qint32 b = std::clamp(balance, -BalanceLimit, BalanceLimit);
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
    if (g.right < 1.0)
        return g.right - 1.0;
    if (g.left < 1.0)
        return 1.0 - g.left;
    return 0.0;
}

qint32 timesToPlay(qint32 count)
{
    return std::max<qint32>(count, 1);
}

QString clockText(qint64 milliseconds)
{
    if (milliseconds < 0)
        return QStringLiteral("--:--");
    const qint64 seconds = milliseconds / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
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
    case Failure::Other:
        break;
    }
    if (detail.isEmpty())
        return QString::fromUtf8("El reproductor no pudo abrir el archivo.");
    return QString::fromUtf8("El reproductor no pudo abrir el archivo: %1").arg(detail);
}

QString failureMessage(const QString& file, Failure failure, const QString& detail)
{
    return QString::fromUtf8("No se puede reproducir el archivo:\n%1\n\n%2").arg(file, failureReason(failure, detail));
}

QString failureTitle()
{
    return QString::fromUtf8("Reproductor de audio");
}

}  // namespace playerrules
