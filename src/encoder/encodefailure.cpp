/*
 * Maps each failure code to fixed Spanish text, which the encode job stores as the reason in a
 * file's outcome; it keeps no state, so any worker thread may call it.
 */
#include "encoder/encodefailure.h"

QString encodeFailureText(EncodeFailure failure)
{
    // No default label, so compilers that check enum switches can warn when a new enumerator has
    // no text here.
    switch (failure) {
    case EncodeFailure::Missing:
        return QString::fromUtf8("El archivo no existe");
    case EncodeFailure::NotRegular:
        return QString::fromUtf8("No es un archivo normal (es un dispositivo o una tubería)");
    case EncodeFailure::NotWav:
        return QString::fromUtf8("No es un archivo WAV que se pueda leer");
    case EncodeFailure::NoAudio:
        return QString::fromUtf8("El archivo no contiene audio");
    case EncodeFailure::Unreadable:
        return QString::fromUtf8("No se pudo leer el archivo");
    case EncodeFailure::Unwritable:
        return QString::fromUtf8("No se puede escribir el archivo de destino");
    // The job picks this over Unwritable when errno says so or under 64 KiB remain free.
    case EncodeFailure::DiskFull:
        return QString::fromUtf8("El disco está lleno");
    case EncodeFailure::NoOutput:
        return QString::fromUtf8("No se indicó el archivo de destino");
    case EncodeFailure::SameFile:
        return QString::fromUtf8("El archivo de destino es el mismo archivo de origen");
    case EncodeFailure::Unencodable:
        return QString::fromUtf8("El audio del archivo no se puede comprimir a MP3");
    case EncodeFailure::Stopped:
        return QString::fromUtf8("detenido por el usuario");
    }
    // Reached only by a value outside the enumerators; the reason is then empty.
    return QString();
}
