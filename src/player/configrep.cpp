/*
 * Translates between the player configuration's stored texts and usable values, and applies
 * choices to the player. Reading goes through leernumero and anumero, so unreadable text becomes 0
 * before it is clamped or compared. Writing collects key and text pairs in one list, which
 * aplicarmodo extends for both aplicarconfig and elegirmodo, and passes it to a single saveGroup
 * call. A null player is accepted: the store is still updated.
 */
#include "player/configrep.h"

#include "platform/mediaplayercomponent.h"
#include "platform/settingsstore.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <limits>

namespace configrep {

std::optional<double> leernumero(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[ \\t]*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)[ \\t]*$"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint32 anumero(const QString& text, Ancho ancho)
{
    const std::optional<double> value = leernumero(text);
    if (!value)
        return 0;
    // The default rounding mode sends a half to the even neighbour.
    const double whole = std::nearbyint(*value);
    const double low = ancho == Ancho::Bits16 ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
    const double high =
        ancho == Ancho::Bits16 ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
    // Tested after rounding and before the cast, since casting a double that does not fit is
    // undefined. With Bits16, 32767.4 becomes 32767 and fits, while 32767.5 becomes 32768 and
    // gives 0.
    if (whole < low || whole > high)
        return 0;
    return qint32(whole);
}

bool conteovalido(const QString& text)
{
    // The unrounded value is compared: 999 passes, 999.4 does not.
    const std::optional<double> value = leernumero(text);
    return value && *value <= 999;
}

namespace {

// The play mode's part of Aceptar: the player's rewind flag and, for "Reproducir", its play count.
void aplicarmodo(Valores& valores, MediaPlayerComponent* player, SettingsStore::Entries& entries)
{
    if (player) {
        player->setAutoRewind(valores.option1);
        player->setRepeatAtEnd(!valores.option1);
    }
    entries.append({ClaveRegresar, valores.option1 ? QStringLiteral("True") : QStringLiteral("False")});

    if (valores.option1) {
        if (valores.text1.isEmpty())
            valores.text1 = QStringLiteral("1");
        if (player)
            player->setPlayCount(anumero(valores.text1, Ancho::Bits32));
        entries.append({ClaveModo, QString::number(ModoReproducir)});
    } else {
        // Here the player keeps its earlier play count, and an empty text1 stays empty.
        entries.append({ClaveModo, QString::number(ModoRepetir)});
    }
}

}  // namespace

void aplicarconfig(Valores& valores, MediaPlayerComponent* player, SettingsStore& store, SettingsStore::Written written)
{
    // Every step runs whatever the one before did: a player that refuses a value only loses that value.
    SettingsStore::Entries entries;

    // Slider 6500 gives 6500 - 9000 = -2500.
    const qint32 volume = valores.slider1 + VolumenMinimo;
    if (player)
        player->setVolume(volume);
    entries.append({ClaveVolumen, QString::number(volume)});

    const qint32 balance = valores.slider2;
    if (player)
        player->setBalance(balance);
    entries.append({ClaveBalance, QString::number(balance)});

    aplicarmodo(valores, player, entries);
    entries.append({ClaveRep, valores.check1 ? QStringLiteral("1") : QStringLiteral("0")});
    store.saveGroup(Aplicacion, Seccion, entries, std::move(written));
}

Valores cargarconfig(const SettingsStore& store)
{
    const qint32 volume = anumero(store.read(Aplicacion, Seccion, ClaveVolumen), Ancho::Bits32);
    const qint32 balance = anumero(store.read(Aplicacion, Seccion, ClaveBalance), Ancho::Bits32);
    const qint32 mode = anumero(store.read(Aplicacion, Seccion, ClaveModo), Ancho::Bits16);
    const qint32 rep = anumero(store.read(Aplicacion, Seccion, ClaveRep, QStringLiteral("0")), Ancho::Bits16);

    // The slider subtraction below runs in 64 bits because 2147483647 + 9000 overflows 32. An
    // unreadable volume reads as 0 and so puts the slider at 9000, its top end.
    Valores valores;
    // The program never stores a value outside the sliders' ranges; one edited in by hand shows at the
    // nearer end.
    valores.slider1 = int(std::clamp<qint64>(qint64(volume) - VolumenMinimo, 0, -VolumenMinimo));
    valores.slider2 = std::clamp<qint32>(balance, -BalanceMaximo, BalanceMaximo);
    valores.option1 = mode == ModoReproducir;
    valores.check1 = rep == 1;
    return valores;
}

bool repite(const SettingsStore& store)
{
    return anumero(store.read(Aplicacion, Seccion, ClaveModo), Ancho::Bits16) == ModoRepetir;
}

void elegirmodo(bool repetir, MediaPlayerComponent* player, SettingsStore& store, SettingsStore::Written written)
{
    // aplicarmodo reads only option1 and text1, so the default sliders and check box are never
    // applied or stored; the default text1 supplies the count of 1.
    Valores valores;
    valores.option1 = !repetir;
    SettingsStore::Entries entries;
    aplicarmodo(valores, player, entries);
    store.saveGroup(Aplicacion, Seccion, entries, std::move(written));
}

bool repetirfin(MediaPlayerComponent* player, SettingsStore& store)
{
    if (!repite(store))
        return false;
    // Puts the mode back in plain form, as a text like "2.0" also passes repite. The result is not
    // looked at, so a failed save does not hold up the restart.
    store.save(Aplicacion, Seccion, ClaveModo, QString::number(ModoRepetir));
    if (player)
        player->play();
    return true;
}

bool guardarrep(bool checked, SettingsStore& store)
{
    return store.save(Aplicacion, Seccion, ClaveRep, checked ? QStringLiteral("1") : QStringLiteral("0"));
}

Botones botones(Momento momento)
{
    // Each row lists play, pause and stop, each as enabled, then latched. The button just pressed
    // keeps its latch because its own entry leaves it out: Pausa releases play and stop but says
    // nothing of pause.
    switch (momento) {
    case Momento::Carga:
        return {{true, {}}, {false, {}}, {false, {}}};
    case Momento::Play:
        return {{}, {true, false}, {true, false}};
    case Momento::Pausa:
        return {{{}, false}, {}, {{}, false}};
    case Momento::Alto:
        return {{true, false}, {false, false}, {}};
    case Momento::Fin:
        return {{true, false}, {false, {}}, {false, {}}};
    }
    return {};
}

}  // namespace configrep
