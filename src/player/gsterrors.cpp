/*
 * Sorts a GStreamer error into one of the player's failure kinds, with a detail text. The error's
 * domain picks the branch and its code the kind; whatever matches nothing, a null error included,
 * stays Other. gst.h comes first because Qt's keyword macros, such as signals, clash with names in
 * the GLib headers.
 */
#include <gst/gst.h>

#include "player/gsterrors.h"

namespace gsterrors {

Classified classify(const GError* error, bool fromOutput, const QString& missingPlugin)
{
    using playerrules::Failure;
    Classified result{Failure::Other, error ? QString::fromUtf8(error->message) : QString()};
    // Tested before the domain: a resource error "not found" from the sound device would otherwise
    // be reported as a missing file.
    if (fromOutput) {
        result.failure = Failure::NoDevice;
    } else if (error && error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NOT_FOUND)
            result.failure = Failure::Missing;
        else if (error->code == GST_RESOURCE_ERROR_OPEN_READ || error->code == GST_RESOURCE_ERROR_READ
                 || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE)
            result.failure = Failure::Unreadable;
    } else if (error && error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            result.failure = Failure::NotAudio;
            break;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            // Without the name of what is missing, the file is simply not one this player knows.
            result.failure = missingPlugin.isEmpty() ? Failure::NotAudio : Failure::NoDecoder;
            // Replaces the message even when the name is empty, so NotAudio from this case carries
            // no detail.
            result.detail = missingPlugin;
            break;
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_FAILED:
            result.failure = Failure::Damaged;
            break;
        default:
            break;
        }
    } else if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        // Unlike the codec case above, this stays NoDecoder without a name.
        result.failure = Failure::NoDecoder;
        result.detail = missingPlugin;
    }
    return result;
}

}  // namespace gsterrors
