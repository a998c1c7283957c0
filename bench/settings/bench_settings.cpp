// The cost of the player configuration's "Aceptar" (six saves) to the thread that makes them, with a
// settings file of a given size (hand-grown or damaged), for:
//   store    the program's settings store (values in memory, the file written by its own thread);
//   direct   the file opened, changed and written for every value, on the calling thread.
// Both sides start from a copy of the same file, take turns in every run, and save the same values.
//   build/bench/settings/bench_settings [megabytes] [runs]
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const Keys[] = {"Volumen", "Balance", "Aregresar", "Oseleccionada", "Rep", "Rep"};

void writeBigFile(const QString& path, int megabytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[QUENTARIS]\nVolumen=-300\n[Relleno]\n");
    for (qint64 i = 0; f.size() < qint64(megabytes) * 1024 * 1024; ++i)
        f.write(QByteArray("clave") + QByteArray::number(i) + '=' + QByteArray(60, 'x') + '\n');
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.ini"));
    writeBigFile(original, megabytes);

    std::vector<double> storeOpen, storeAccept, storeWritten, direct;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            const bool storeSide = (side + run) % 2 == 0;
            const QString folder = dir.filePath(QStringLiteral("r%1s%2").arg(run).arg(side));
            QDir().mkpath(folder);
            QFile::copy(original, folder + QStringLiteral("/TRAVOLEN.ini"));
            QElapsedTimer t;
            if (storeSide) {
                IniSettingsStore store(folder);
                t.start();
                store.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("Volumen"));
                storeOpen.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                for (const char* key : Keys)
                    store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QLatin1String(key),
                               QStringLiteral("1"));
                storeAccept.push_back(t.nsecsElapsed() / 1e6);
                store.waitForWrites();
                storeWritten.push_back(t.nsecsElapsed() / 1e6);
            } else {
                t.start();
                for (const char* key : Keys) {
                    QSettings s(folder + QStringLiteral("/TRAVOLEN.ini"), QSettings::IniFormat);
                    s.setValue(QStringLiteral("QUENTARIS/") + QLatin1String(key), QStringLiteral("1"));
                    s.sync();
                }
                direct.push_back(t.nsecsElapsed() / 1e6);
            }
        }
    }
    std::printf("archivo de ajustes de %d MB, %d rondas, medianas en ms\n", megabytes, runs);
    std::printf("almacén: primera lectura (al arrancar) %.1f; \"Aceptar\" en la ventana %.2f; escrito en disco %.1f\n",
                median(storeOpen), median(storeAccept), median(storeWritten));
    std::printf("archivo abierto en cada valor: \"Aceptar\" en la ventana %.1f\n", median(direct));
    std::printf("proporción (ventana, almacén / directo): %.4f\n", median(storeAccept) / median(direct));
    return 0;
}
