#pragma once

#include "platform/settingsstore.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class MediaPlayerComponent;

// The player configuration: what the configuration window applies to the player, what it keeps in the
// settings store, and what happens at every end of playback. The window reads and writes its controls;
// everything else is here.
namespace configrep {

inline const QString Aplicacion = QStringLiteral("TRAVOLEN");
inline const QString Seccion = QStringLiteral("QUENTARIS");
inline const QString ClaveVolumen = QStringLiteral("Volumen");
inline const QString ClaveBalance = QStringLiteral("Balance");
inline const QString ClaveRegresar = QStringLiteral("Aregresar");
inline const QString ClaveModo = QStringLiteral("Oseleccionada");
inline const QString ClaveRep = QStringLiteral("Rep");

// The play modes as "Oseleccionada" holds them.
constexpr qint16 ModoReproducir = 1;
constexpr qint16 ModoRepetir = 2;

// The volume slider runs 0..9000 and the player's volume -9000..0.
constexpr int VolumenMinimo = -9000;
constexpr int BalanceMaximo = 9640;

// A decimal number with an optional sign, decimal point and exponent, blanks allowed around it.
// nullopt for anything else, the empty text included, and for a number too large for a double.
std::optional<double> leernumero(const QString& text);

enum class Ancho { Bits16, Bits32 };
// A stored text as a whole number of the given width: a fraction rounds to the nearest whole
// number, a half to the even one; a text that does not read as a number, or does not fit, gives 0.
qint32 anumero(const QString& text, Ancho ancho);

// The count box check: true keeps the text; false means beep and empty the box.
bool conteovalido(const QString& text);

// What the configuration window shows and what aplicarconfig reads from it.
struct Valores {
    int slider1 = 0;                      // volume slider, 0..9000
    int slider2 = 0;                      // balance slider, -9640..9640
    bool option1 = false;                 // "Reproducir" chosen (else "Repetir")
    QString text1 = QStringLiteral("1");  // the count box
    bool check1 = false;                  // "Rep"
};

// Applies the window's values to the player step by step, a step that fails skipped, and stores them,
// "Rep" included, as one change: a crash while the file is written leaves the configuration before or
// after, never half of each. An empty count box becomes "1" in `valores` before it is sent. written
// learns later, from the event loop, whether the values are in the file, so the caller can tell the
// user once without waiting for the disk.
void aplicarconfig(Valores& valores, MediaPlayerComponent* player, SettingsStore& store,
                   SettingsStore::Written written = {});

// The stored values as the window shows them at load. The count box is not stored: it shows "1".
Valores cargarconfig(const SettingsStore& store);

// Whether the stored play mode is "Repetir": every end of playback starts the file again.
bool repite(const SettingsStore& store);

// Chooses "Repetir" or "Reproducir" as Aceptar does when only that option changed in the window as it
// loads (the count box showing "1"): the player's rewind flag and play count, and the stored mode,
// as one change. The other stored values stay as they are.
void elegirmodo(bool repetir, MediaPlayerComponent* player, SettingsStore& store, SettingsStore::Written written = {});

// The end-of-playback step: in repeat mode the player starts again. Returns whether it was told to play.
bool repetirfin(MediaPlayerComponent* player, SettingsStore& store);

// The "Rep" value saved whenever the configuration window closes. False when it could not be saved.
bool guardarrep(bool checked, SettingsStore& store);

// The test buttons' states. Each entry is left unchanged when empty.
struct Estado {
    std::optional<bool> enabled;
    std::optional<bool> latched;
};
struct Botones {
    Estado play, pause, stop;
};
enum class Momento { Carga, Play, Pausa, Alto, Fin };
Botones botones(Momento momento);

}  // namespace configrep
