// Two things a shell test of the real window cannot do with the X tools at hand:
//   xclose WINDOW            asks a window to close as a window manager does when its close box is
//                            clicked: the WM_DELETE_WINDOW message of the ICCCM, sent to the window
//   xclose --wav PATH SECONDS writes a 16-bit stereo 44.1 kHz WAV of noise, which keeps LAME busy
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

void put32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, std::uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

int writeNoise(const char* path, double seconds)
{
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * 44100);
    const std::uint32_t bytes = frames * 4;
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, 44100);
    put32(f, 44100 * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    std::mt19937 rng(7);
    std::vector<std::int16_t> block(2 * 4096);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(4096, frames - done);
        for (std::uint32_t i = 0; i < 2 * n; ++i)
            block[i] = static_cast<std::int16_t>(static_cast<int>(rng() % 16384) - 8192);
        std::fwrite(block.data(), 2, 2 * n, f);
        done += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int askToClose(const char* id)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::strtoul(id, nullptr, 0));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--wav") == 0)
        return writeNoise(argv[2], std::atof(argv[3]));
    if (argc == 2)
        return askToClose(argv[1]);
    std::fprintf(stderr, "uso: %s VENTANA | --wav ARCHIVO SEGUNDOS\n", argv[0]);
    return 2;
}
