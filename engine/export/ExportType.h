#pragma once

namespace trevanta
{
    /** The file type of an export. AsOriginal follows the source's own type. */
    enum class ExportType
    {
        AsOriginal = 0,
        Wav = 1,
        Aiff = 2,
        Flac = 3,
        Mp3 = 4
    };
}
