#pragma once

#include "fakes.h"

#include <functional>

class fmrencode;
class GstMediaPlayer;
namespace Ui {
class fmrencode;
}

// The program on fakes up to its main window, as the user first sees it.
struct Program {
    enum class Player { Fake, Real };

    // `before` runs on the context first: the settings, files and drives the program should find. With
    // Player::Real the main window makes the program's own GStreamer engine instead of the fake one.
    // Without showNow, the main window waits for show(), so that files made later are listed.
    explicit Program(const std::function<void(TestContext&)>& before = {}, Player player = Player::Fake,
                     bool showNow = true);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void show();  // builds the main window if it is not yet, and shows it
    Ui::fmrencode* form() const;
    // The play-again configuration, opened from the main window; "Reproducir" so many times, accepted.
    void acceptPlayCount(int count) const;

    TestContext ctx;
    GstMediaPlayer* realPlayer = nullptr;  // with Player::Real, once the main window has made it
    fmrencode* main = nullptr;
};

// The repeat mode as the configuration window stores it, for the program to find at its start; an
// empty mode stores nothing.
void storeRepeatMode(TestContext& ctx, const QString& mode);
