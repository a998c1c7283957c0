// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/gst.h>

#include "player/gstmemory.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The synthesisers alive now; each leaves the list as it is disposed of.
struct Synths {
    std::mutex lock;
    std::vector<GstElement*> alive;
    int most = 0;

    int loadedLocked() const
    {
        // The MIDI decoder opens its soundfont as it leaves NULL and closes it as it returns there.
        return int(std::count_if(alive.cbegin(), alive.cend(), [](GstElement* e) {
            GST_OBJECT_LOCK(e);
            const bool open = GST_STATE(e) != GST_STATE_NULL;
            GST_OBJECT_UNLOCK(e);
            return open;
        }));
    }
};

// Never destroyed: a pipeline still going down as the program ends reports its synthesiser gone after that.
Synths& synths()
{
    static auto* s = new Synths;
    return *s;
}

void onSynthGone(gpointer, GObject* element)
{
    Synths& s = synths();
    const std::lock_guard<std::mutex> held(s.lock);
    std::erase(s.alive, reinterpret_cast<GstElement*>(element));
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "fluiddec") != 0)
        return;
    Synths& s = synths();
    const std::lock_guard<std::mutex> held(s.lock);
    // Still closed now, it opens as its pipeline starts: whatever else is open by then overlaps it.
    s.most = std::max(s.most, s.loadedLocked() + 1);
    s.alive.push_back(element);
    g_object_weak_ref(G_OBJECT(element), onSynthGone, nullptr);
}

std::atomic<int> freedOnWindowThread{0};

void onPipelineFreed(gpointer, GObject*)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        ++freedOnWindowThread;
}

}  // namespace

namespace gstmemory {

void bringDown(GstElement* playbin)
{
    gst_element_set_state(playbin, GST_STATE_NULL);
    g_object_weak_ref(G_OBJECT(playbin), onPipelineFreed, nullptr);
    gst_object_unref(playbin);
    // What a pipeline's threads free stays with the allocator, in the arenas of threads that are gone,
    // until it is handed back: a MIDI synthesiser alone frees some 20 MB in small blocks as it closes.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

int pipelinesFreedOnWindowThread()
{
    return freedOnWindowThread.load();
}

void watchSynths(GstElement* playbin)
{
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
}

int synthsLoaded()
{
    Synths& s = synths();
    const std::lock_guard<std::mutex> held(s.lock);
    const int loaded = s.loadedLocked();
    s.most = std::max(s.most, loaded);
    return loaded;
}

int mostSynthsLoaded()
{
    Synths& s = synths();
    const std::lock_guard<std::mutex> held(s.lock);
    return s.most;
}

}  // namespace gstmemory
