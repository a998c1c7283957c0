// Times what a person sees: clicks a place of a window through the X server's test extension, as a
// mouse would, and prints the milliseconds from the press until a window with the given title is mapped.
//   bench_click WINDOW X Y TITLE PID [OTHER_TITLE...]
// X and Y are relative to WINDOW (an id, as xdotool prints it). PID is the program that should show the
// window: when it ends first, there is nothing to wait for (exit 1); so too when a window with one of
// the other titles is mapped first (a message box that would hold the awaited window back). The watch
// is set up before the click, so a window mapped at once is not missed; under a window manager the
// mapped window is the frame, so the title is looked for in the frame's subtree.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/select.h>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string titleOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

bool holdsTitle(Display* display, Window window, const std::string& wanted, int depth)
{
    if (titleOf(display, window) == wanted)
        return true;
    if (depth == 0)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = holdsTitle(display, children[i], wanted, depth - 1);
    if (children)
        XFree(children);
    return found;
}

// A process that has ended but not been waited for yet still answers kill(pid, 0).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

// A window that goes away while it is being looked at is not an error here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s WINDOW X Y TITLE PID [OTHER_TITLE...]\n", argv[0]);
        return 2;
    }
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const std::string wanted = argv[4];
    const pid_t program = pid_t(std::atol(argv[5]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "the X server has no XTEST extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, target, root, x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    // The pointer rests on the button a moment first, as a hand's does; the clock starts at the press.
    timespec rest{0, 100'000'000};
    nanosleep(&rest, nullptr);
    const double pressedAt = nowMs();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);

    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            const double seenAt = nowMs();
            if (e.type == MapNotify && e.xmap.event == root && holdsTitle(display, e.xmap.window, wanted, 3)) {
                std::printf("%.1f\n", seenAt - pressedAt);
                XCloseDisplay(display);
                return 0;
            }
            for (int i = 6; e.type == MapNotify && e.xmap.event == root && i < argc; ++i) {
                if (holdsTitle(display, e.xmap.window, argv[i], 3)) {
                    std::fprintf(stderr, "\"%s\" was shown instead\n", argv[i]);
                    return 1;
                }
            }
        }
        if (!running(program)) {
            std::fprintf(stderr, "the program ended before \"%s\" was shown\n", wanted.c_str());
            return 1;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 200'000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
}
