#pragma once
// What every time axis owes its reader, whichever window draws it: each tick stands on a
// round time (a whole number of the axis' steps), labelled with at most 3 decimals, under
// the frame shown at that time (frame n is shown from (n - 1) / fps seconds).
#include "platform/numbers.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>

template <class Axis>
void ExpectRoundTicks(const Axis& axis, double fps)
{
    for (const auto& t : axis.ticks) {
        const QString label = Str(t.seconds);
        const qsizetype point = label.indexOf(QLatin1Char('.'));
        EXPECT_TRUE(point < 0 || label.size() - point - 1 <= 3) << label.toStdString() << " at " << fps;
        const double k = t.seconds / axis.stepSeconds;
        EXPECT_NEAR(k, std::round(k), 1e-6) << label.toStdString() << " at " << fps;
        EXPECT_LE((t.frame - 1) / fps, t.seconds + 1e-9);
        EXPECT_GT(t.frame / fps, t.seconds - 1e-9);
    }
}
