#pragma once

#include <QTest>

// Helpers that check with QVERIFY leave only themselves on a failure; the test stops too.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)
