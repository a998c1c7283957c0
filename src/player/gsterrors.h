#pragma once

#include "player/playerrules.h"

#include <QString>

typedef struct _GError GError;

namespace gsterrors {

struct Classified {
    playerrules::Failure failure;
    QString detail;  // what the message adds: the decoder's own words, or the missing component
};

// What a pipeline's error means to the user. fromOutput: the error came from the output (the sound
// device) or something inside it; missingPlugin: the component the pipeline said it lacked, if any.
Classified classify(const GError* error, bool fromOutput, const QString& missingPlugin);

}  // namespace gsterrors
