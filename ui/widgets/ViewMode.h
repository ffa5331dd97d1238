#pragma once

namespace trevanta
{
    /** What the ride view shows; saved under the settings key "view" ("ride" or "compare"). */
    enum class ViewMode : int
    {
        Ride = 0,   // the heard waveform, the LOUDNESS (LUFS) lane and the FADER RIDE lane
        Compare = 1 // two waveform lanes, BEFORE above AFTER
    };
}
