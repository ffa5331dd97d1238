/*
 * Looks up the interface texts by their English wording and gives back the Spanish when that
 * language is set. The pairs sit in one constant array, which is copied once into a sorted table
 * of JUCE strings, and the overloads of translate end in a single function that reads the language
 * and searches that table. The functions taking arguments translate first and fill the
 * placeholders afterwards, because the table holds the texts with their placeholders still in
 * them. The language is an atomic value shared by the whole process and is read anew on each call,
 * so a text handed out earlier keeps the language it was made in.
 */
#include "engine/texts/Translation.h"

#include <utility>

#ifndef TREVANTA_UPDATE_HOST
 // The build may define its own host, but it has to be a quoted string literal: the compiler joins
 // it with the literals on either side of it in the two messages below, which a pointer or a bare
 // word would break.
 #define TREVANTA_UPDATE_HOST "orvik.example"
#endif

namespace trevanta
{
    // Starting an atomic from a constant happens at compile time, so the initialiser of a static
    // object in another source file can already read English here, whatever order those
    // initialisers run in.
    std::atomic<std::int32_t> uiLanguage { static_cast<std::int32_t> (UiLanguage::English) };

    namespace
    {
        // Built from the update feed's host at compile time, so the key the table holds and
        // the key the update check passes can never drift apart.
        constexpr const char* siteUnreachableEnglish =
            "Couldn't reach " TREVANTA_UPDATE_HOST " to check for updates. Please try again later.";
        // Holds the same host as the English text and is paired with it by a row of the table.
        // Both have to stay constant expressions, since the array of rows is constexpr.
        constexpr const char* siteUnreachableSpanish =
            "No se ha podido conectar con " TREVANTA_UPDATE_HOST " para buscar actualizaciones. Vuelve a intentarlo más tarde.";

        // UTF-8 literals. Key hints in brackets, placeholders, units and the "  ·  "
        // separators stay exactly as in the English.
        constexpr TranslationRow rows[] = {
            // Main screen buttons, tabs and knob labels
            { "OPEN SET", "ABRIR SET" },
            { "SETTINGS", "AJUSTES" },
            { "EXPORT", "EXPORTAR" },
            { "ORIGINAL", "ORIGINAL" },
            { "LEVELED", "NIVELADO" },
            { "RIDE", "FADER" },
            { "BEFORE / AFTER", "ANTES / DESPUÉS" },
            { "AUTO", "AUTO" },
            { "SMOOTH", "SUAVE" },
            { "NORMAL", "NORMAL" },
            { "TIGHT", "PRECISO" },
            { "CANCEL", "CANCELAR" },
            { "SHOW IN EXPLORER", "MOSTRAR EN EL EXPLORADOR" },
            { "TARGET", "OBJETIVO" },
            { "AMOUNT", "CANTIDAD" },
            { "RANGE", "RANGO" },
            { "LIMIT", "LÍMITE" },
            { "CEILING", "TECHO" },
            { "OFF", "NO" },

            // Cut view
            { "CUT LEFT / RIGHT", "CORTAR IZQUIERDA / DERECHA" },
            { "Choose the part of the recording to keep: cut off the start and the end",
              "Elige la parte de la grabación que quieres conservar: corta el principio y el final" },
            { "FIND MUSIC", "BUSCAR LA MÚSICA" },
            { "Put the handles where the music starts and ends (skips silence and talk before and after).",
              "Pon los tiradores donde empieza y termina la música (se salta el silencio y lo que se habla antes y después)." },
            { "SET START HERE", "PONER EL INICIO AQUÍ" },
            { "Move the left handle to the playhead (key I).", "Lleva el tirador izquierdo al cabezal (key I)." },
            { "SET END HERE", "PONER EL FINAL AQUÍ" },
            { "Move the right handle to the playhead (key O).", "Lleva el tirador derecho al cabezal (key O)." },
            { "RESET", "RESTABLECER" },
            { "Bring back the whole recording.", "Recupera la grabación entera." },
            { "CUT", "CORTAR" },
            { "Keep only the part between the handles. Trevanta measures that part again; your original file isn't touched.",
              "Conserva solo la parte entre los tiradores. Trevanta vuelve a medir esa parte; tu archivo original no se toca." },
            { "ORIGINAL RECORDING  ·  DRAG THE EDGES TO CHOOSE WHAT TO KEEP",
              "GRABACIÓN ORIGINAL  ·  ARRASTRA LOS BORDES PARA ELEGIR QUÉ CONSERVAR" },
            { "START %1", "INICIO %1" },
            { "END %1", "FINAL %1" },
            { "LENGTH %1", "DURACIÓN %1" },
            { "cut %1 to %2", "cortado de %1 a %2" },

            // Update banner, update check and its menu items
            { "DOWNLOAD", "DESCARGAR" },
            { "WHAT'S NEW", "NOVEDADES" },
            { "Skip this version", "Omitir esta versión" },
            { "Free update: install it over your current version.", "Actualización gratuita: instálala sobre tu versión actual." },
            { "Trevanta %1 is available. Free update.", "Trevanta %1 ya está disponible. Actualización gratuita." },
            { "Check for updates now", "Buscar actualizaciones ahora" },
            { "Check for updates automatically", "Buscar actualizaciones automáticamente" },
            { "Updates", "Actualizaciones" },
            { "You have the latest version of Trevanta (%1).", "Tienes la última versión de Trevanta (%1)." },
            { siteUnreachableEnglish, siteUnreachableSpanish },

            // Fade knobs and knob value texts
            { "FADES", "FUNDIDOS" },
            { "IN", "INICIO" },
            { "OUT", "FINAL" },
            { "%1 s", "%1 s" },
            { "Fade in from where the music starts. OFF: the set starts as it was recorded.",
              "Fundido de entrada desde donde empieza la música. NO: el set empieza tal como se grabó." },
            { "Fade out to where the music ends (the silence after it stays silent). OFF: the set ends as it was recorded.",
              "Fundido de salida hasta donde termina la música (el silencio de después sigue en silencio). NO: el set termina tal como se grabó." },
            { "max %1 dB", "máx. %1 dB" },

            // Drop zone and status lines
            { "DROP A DJ SET HERE", "SUELTA AQUÍ UN SET DE DJ" },
            { "WAV, AIFF, FLAC or MP3  ·  or click to choose a file", "WAV, AIFF, FLAC o MP3  ·  o haz clic para elegir un archivo" },
            { "Trevanta rides the volume through your recording, so every track plays at the same level. Breakdowns stay breakdowns.",
              "Trevanta ajusta el volumen a lo largo de tu grabación para que todos los temas suenen al mismo nivel. Los breakdowns siguen siendo breakdowns." },
            { "You get a new file in exactly the same format as the original: sample rate, bit depth, everything.",
              "Obtienes un archivo nuevo exactamente en el mismo formato que el original: frecuencia de muestreo, profundidad de bits, todo." },
            { "LISTENING THROUGH THE SET", "ESCUCHANDO TODO EL SET" },
            { "✓ Saved %1", "✓ Guardado %1" },

            // Result panel
            { "RESULT", "RESULTADO" },
            { "BEFORE", "ANTES" },
            { "AFTER", "DESPUÉS" },
            { "TRACKS DIFFER", "DIFERENCIA" },
            { "LOUDNESS", "SONORIDAD" },
            { "TRUE PEAK", "PICO REAL" },
            { "RIDE %1 / %2 dB", "FADER %1 / %2 dB" },
            { "LIMITER idle", "LIMITADOR inactivo" },
            { "LIMITER up to %1 dB", "LIMITADOR hasta %1 dB" },
            { "LIMITER up to %1 dB  ·  lower the target", "LIMITADOR hasta %1 dB  ·  baja el objetivo" },
            { "Measuring...", "Midiendo..." },
            { "Open a set to see what Trevanta does.", "Abre un set para ver lo que hace Trevanta." },

            // Tooltips
            { "The level every track is brought to: the short-term loudness of its full parts. AUTO uses the set's own typical track level, so the set as a whole stays as loud as it was.",
              "El nivel al que se lleva cada tema: la sonoridad a corto plazo de sus partes llenas. AUTO usa el nivel típico de los temas del propio set, así que el set en conjunto suena tan fuerte como antes." },
            { "How much of the correction is applied. 100 % brings every track to the target, 50 % halves the differences.",
              "Cuánta corrección se aplica. Con 100 % todos los temas llegan al objetivo; con 50 % las diferencias se reducen a la mitad." },
            { "The most Trevanta will boost or cut anywhere in the set.",
              "Lo máximo que Trevanta subirá o bajará el nivel en cualquier punto del set." },
            { "The highest true peak in the new file. Nothing goes over it.",
              "El pico real más alto del archivo nuevo. Nada lo supera." },
            { "The most the safety limiter may ever take off a peak. Trevanta never lifts a quiet part further than its peaks allow, so the limiter stays under this. OFF: no limiting at all, the ride stops at the ceiling.",
              "Lo máximo que el limitador de seguridad puede llegar a quitarle a un pico. Trevanta nunca sube una parte tranquila más de lo que permiten sus picos, así que el limitador se queda por debajo de esto. NO: sin ninguna limitación, el fader se detiene en el techo." },
            { "Use the set's own typical track level as the target.",
              "Usa como objetivo el nivel típico de los temas del propio set." },
            { "Slow, gentle fader moves. Quiet stretches up to about 2 ½ minutes inside a track count as breakdowns and are left alone.",
              "Movimientos de fader lentos y suaves. Los tramos tranquilos de hasta unos 2 ½ minutos dentro de un tema cuentan como breakdowns y no se tocan." },
            { "The usual choice. Quiet stretches up to about 2 minutes count as breakdowns and are left alone.",
              "La opción habitual. Los tramos tranquilos de hasta unos 2 minutos cuentan como breakdowns y no se tocan." },
            { "Faster fader moves that follow shorter changes. Only quiet stretches under about 1 ¼ minutes count as breakdowns.",
              "Movimientos de fader más rápidos que siguen cambios más cortos. Solo los tramos tranquilos de menos de 1 ¼ minutos, más o menos, cuentan como breakdowns." },
            { "Play / pause (space bar)", "Reproducir / pausa (space bar)" },
            { "Hear the original recording (key A)", "Escucha la grabación original (key A)" },
            { "Hear the leveled set (key B)", "Escucha el set nivelado (key B)" },
            { "Write the leveled set as a new file, in exactly the same format as the original (Cmd+E)",
              "Guarda el set nivelado como un archivo nuevo, exactamente en el mismo formato que el original (Cmd+E)" },
            { "Open a recorded set: WAV, AIFF, FLAC or MP3 (Cmd+O)", "Abre un set grabado: WAV, AIFF, FLAC o MP3 (Cmd+O)" },
            { "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)",
              "Guarda el set nivelado como un archivo nuevo, exactamente en el mismo formato que el original (Ctrl+E)" },
            { "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)", "Abre un set grabado: WAV, AIFF, FLAC o MP3 (Ctrl+O)" },
            { "Trevanta couldn't start this job. Please try again.", "Trevanta no ha podido empezar este trabajo. Vuelve a intentarlo." },
            { "The waveform with the loudness and the fader ride", "La forma de onda con la sonoridad y el recorrido del fader" },
            { "The waveform before and after, one above the other", "La forma de onda antes y después, una encima de la otra" },
            { "The output as you hear it. Click to reset the peak.", "La salida tal como la oyes. Haz clic para reiniciar el pico." },

            // SETTINGS menu
            { "Audio output...", "Salida de audio..." },
            { "Audio output", "Salida de audio" },
            { "Skin", "Aspecto" },
            { "Light", "Claro" },
            { "Medium (wood)", "Medio (madera)" },
            { "Dark", "Oscuro" },
            { "Language", "Idioma" },
            { "Reset the knobs", "Restablecer los mandos" },

            // Dialogs, export, busy card, EXPORT FORMAT menu and playback
            { "Open a recorded DJ set", "Abrir un set de DJ grabado" },
            { "Save the leveled set", "Guardar el set nivelado" },
            { "Pick another name: Trevanta never overwrites the original recording.",
              "Elige otro nombre: Trevanta nunca sobrescribe la grabación original." },
            { "Export failed", "La exportación ha fallado" },
            { "%1 already exists. Do you want to replace it?", "%1 ya existe. ¿Quieres reemplazarlo?" },
            { "Cancel", "Cancelar" },
            { "%1 isn't a WAV, AIFF, FLAC or MP3 file.", "%1 no es un archivo WAV, AIFF, FLAC o MP3." },
            { "The leveling doesn't match this part of the set. Try again in a moment.",
              "La nivelación no corresponde a esta parte del set. Vuelve a intentarlo en un momento." },
            { "CUTTING THE SET", "CORTANDO EL SET" },
            { "EXPORTING THE LEVELED SET", "EXPORTANDO EL SET NIVELADO" },
            { "keeping %1 to %2", "conservando de %1 a %2" },
            { "%1 s left", "quedan %1 s" },
            { "%1 min left", "quedan %1 min" },
            { "Finishing...", "Terminando..." },
            { "AS ORIGINAL", "COMO EL ORIGINAL" },
            { "EXPORT FORMAT", "FORMATO DE EXPORTACIÓN" },
            { "As the original (%1)", "Como el original (%1)" },
            { "As the original", "Como el original" },
            { "ceiling %1 dBTP", "techo %1 dBTP" },
            { "(the encoder is missing)", "(falta el codificador)" },
            { "exported as %1", "exportado como %1" },
            { "The file format of the export: the same as the original, or WAV, AIFF, FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)",
              "El formato de archivo de la exportación: el mismo que el original, o WAV, AIFF, FLAC o MP3 (320 kb/s; las exportaciones en MP3 se nivelan a -1 dBTP como máximo)" },
            { "The MP3 encoder is missing. Reinstall Trevanta, or pick WAV, AIFF or FLAC.",
              "Falta el codificador de MP3. Vuelve a instalar Trevanta o elige WAV, AIFF o FLAC." },
            { "MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.",
              "MP3 solo admite mono o estéreo. Elige WAV, AIFF o FLAC para este archivo." },
            { "The MP3 encoder can't take this file (%1).", "El codificador de MP3 no acepta este archivo (%1)." },
            { "FLAC holds up to 8 channels. Pick WAV or AIFF for this file.",
              "FLAC admite hasta 8 canales. Elige WAV o AIFF para este archivo." },
            { "Can't play this file.", "No se puede reproducir este archivo." },

            // Ride view
            { "BEFORE  ·  PLAYING", "ANTES  ·  SONANDO" },
            { "AFTER  ·  PLAYING", "DESPUÉS  ·  SONANDO" },
            { "LOUDNESS (LUFS)", "SONORIDAD (LUFS)" },
            { "TRACK LEVEL BEFORE", "NIVEL DEL TEMA ANTES" },
            { "TRACK LEVEL AFTER", "NIVEL DEL TEMA DESPUÉS" },
            { "FADER RIDE", "RECORRIDO DEL FADER" },
            { "SCROLL OR PINCH TO ZOOM", "DESPLAZA O PELLIZCA PARA HACER ZOOM" },
            { "SHIFT+SCROLL OR THE BAR BELOW TO MOVE  ·  DOUBLE-CLICK FOR THE WHOLE SET",
              "MAYÚS+RUEDA O LA BARRA DE ABAJO PARA MOVERTE  ·  DOBLE CLIC PARA TODO EL SET" },
            { "TRACK %1 LUFS", "TEMA %1 LUFS" },
            { "RIDE %1 dB", "FADER %1 dB" },
            { "LIMIT %1 dB", "LÍMITE %1 dB" },

            // Output meter
            { "OUTPUT", "SALIDA" },
            { "PEAK (CLICK TO RESET)", "PICO (CLIC PARA REINICIAR)" },
            { "MOMENTARY / SHORT-TERM", "MOMENTÁNEA / CORTO PLAZO" },
            { "WHOLE SET", "SET ENTERO" },
            { "TRUE PEAK %1 dB", "PICO REAL %1 dB" },

            // Format description and engine messages
            { "mono", "mono" },
            { "stereo", "estéreo" },
            { "Trevanta can't read this file. Use a WAV, AIFF, FLAC or MP3 file.",
              "Trevanta no puede leer este archivo. Usa un archivo WAV, AIFF, FLAC o MP3." },
            { "This file is too short (or empty) to level.", "Este archivo es demasiado corto (o está vacío) para nivelarlo." },
            { "Reading the file failed part-way. Is it complete?", "La lectura del archivo ha fallado a medias. ¿Está completo?" },
            { "Trevanta ran out of memory or threads while measuring this file. Close other programs and try again.",
              "A Trevanta le han faltado memoria o hilos al medir este archivo. Cierra otros programas y vuelve a intentarlo." },
            { "Trevanta reads MP3s at 32, 44.1 or 48 kHz; this one is %1 kHz. Export the set as a WAV, or as an MP3 at 44.1 kHz.",
              "Trevanta lee los MP3 a 32, 44.1 o 48 kHz; este está a %1 kHz. Exporta el set como WAV, o como MP3 a 44.1 kHz." },
            { "Can't open %1 any more. Was it moved?", "Ya no se puede abrir %1. ¿Se ha movido?" },
            { "%1 has changed since it was analysed. Load it again.", "%1 ha cambiado desde que se analizó. Vuelve a cargarlo." },
            { "Can't write to %1.", "No se puede escribir en %1." },
            { "Can't write a %1 with these settings (%2).", "No se puede escribir un %1 con estos ajustes (%2)." },
            { "Reading %1 failed.", "La lectura de %1 ha fallado." },
            { "Writing failed. Is the disk full?", "La escritura ha fallado. ¿Está lleno el disco?" },
            { "Can't replace %1.", "No se puede reemplazar %1." },
        };

        // Decodes a literal explicitly as UTF-8. The plain juce::String constructor for char
        // pointers expects ASCII, so texts such as "DESPUÉS" or the "·" separators must not go
        // through it: the two bytes of "É" have to become one character.
        juce::String fromUtf8 (const char* text)
        {
            // Null becomes the empty text. No row has an empty key, so translating a null pointer
            // also ends in an empty text and callers need no check of their own.
            return text == nullptr ? juce::String() : juce::String (juce::CharPointer_UTF8 (text));
        }

        // Replaces each occurrence of the placeholder, continuing behind the inserted text,
        // so an argument is never expanded a second time.
        juce::String fillPlaceholder (const juce::String& text, const char* placeholder, const juce::String& arg)
        {
            // The search is for the bare characters and knows nothing of numbers: "%10" would be
            // taken as "%1" followed by a 0, so the texts can use single-digit placeholders only.
            // A text without the placeholder comes back unchanged, and the argument is then
            // dropped without notice.
            return text.replace (placeholder, arg);
        }
    }

    // Compares with Spanish instead of casting the stored number. The atomic can be written
    // directly, so it may hold a value such as 7 that has no enumerator; a caller that switches on
    // the result still sees one of the two languages.
    UiLanguage getUiLanguage()
    {
        return uiLanguage.load() == static_cast<std::int32_t> (UiLanguage::Spanish) ? UiLanguage::Spanish
                                                                                     : UiLanguage::English;
    }

    // Changes the stored value and nothing else. Strings that translate has already returned are
    // copies, so whoever shows them has to ask for them again after a switch.
    UiLanguage setUiLanguage (UiLanguage newLanguage)
    {
        // One atomic exchange, so two threads switching at the same time each get the value they
        // really replaced. The old number is cast as it was stored, without the mapping of
        // getUiLanguage, so handing the result back later restores exactly what was there.
        return static_cast<UiLanguage> (uiLanguage.exchange (static_cast<std::int32_t> (newLanguage)));
    }

    // A view of the constant array, without a copy. It stays valid for the whole run, and the row
    // for the unreachable update site is in it, with the host already joined in.
    std::span<const TranslationRow> getTranslationRows()
    {
        return rows;
    }

    // Adds to whatever the caller's table holds: entries under other keys stay, and an entry under
    // a built-in key takes the built-in Spanish.
    void fillTranslationTable (TranslationTable& table)
    {
        // Rows are stored in array order, so if an English text stood in two rows the later
        // Spanish would win and the earlier one could never be shown. A text that needs two
        // different translations therefore needs two different English wordings.
        for (const auto& row : rows)
            table[fromUtf8 (row.english)] = fromUtf8 (row.spanish);
    }

    // In translate this is reached only while the language is Spanish, so translating in English
    // never pays for building the table.
    const TranslationTable& getTranslationTable()
    {
        // The lambda fills a local map that becomes the constant one. A second thread arriving
        // during the first call waits until it is complete, and from then on the map is only read,
        // so lookups need no lock.
        static const TranslationTable table = []
        {
            TranslationTable t;
            fillTranslationTable (t);
            return t;
        }();

        return table;
    }

    // The overload that does the work; the others end here. It returns a copy, so the caller's
    // text does not depend on the table or on the argument. With Spanish set, "CUT" gives
    // "CORTAR", and "CANCEL" and "Cancel" each find their own row because case counts.
    juce::String translate (const juce::String& text)
    {
        // The English wording is itself the key, so for English there is nothing to look up.
        if (uiLanguage.load() != static_cast<std::int32_t> (UiLanguage::Spanish))
            return text;

        const auto& table = getTranslationTable();
        // Gives the first key that is not less than the text, which may be a neighbour and not a
        // match: "RESE" lands on "RESET".
        const auto found = table.lower_bound (text);

        // The end has to be ruled out before the entry is read, since a text sorting behind the
        // last key has no entry at all. The comparison then rejects a neighbour, so "RESE" comes
        // back as "RESE" and not as "RESTABLECER".
        if (found != table.end() && found->first == text)
            return found->second;

        // A text without a row is not an error. It shows up in its English wording, which is how a
        // forgotten row becomes visible on the screen.
        return text;
    }

    // Exists for overload resolution alone; the argument is not modified.
    juce::String translate (juce::String& text)
    {
        // The const view selects the overload that does the lookup. Passing text as it is would
        // choose this same function again and recurse without end. The qualified name also
        // switches off argument-dependent lookup, which would bring in JUCE's function of the same
        // name.
        return trevanta::translate (std::as_const (text));
    }

    juce::String translate (juce::String&& text)
    {
        // Inside the function the temporary has a name and counts as a modifiable string, so
        // without the const view the call would take a detour through the overload above. Nothing
        // is moved out of the temporary.
        return trevanta::translate (std::as_const (text));
    }

    // Takes literals directly, so they are decoded as UTF-8 here. Without this overload a literal
    // would turn into a juce::String by the ASCII constructor on its way to the others.
    juce::String translate (const char* utf8Text)
    {
        // Const on purpose: it makes the next call pick the overload that does the lookup.
        const auto text = fromUtf8 (utf8Text);
        return trevanta::translate (text);
    }

    juce::String translateWithArg (const juce::String& text, const juce::String& arg)
    {
        // The order matters, because the key contains the placeholder. "START %1" with "0:42" is
        // found as "INICIO %1" and becomes "INICIO 0:42"; filled first, "START 0:42" would match
        // no row and stay English. The argument itself is not translated, so a word passed in has
        // to be translated by the caller.
        return fillPlaceholder (trevanta::translate (text), "%1", arg);
    }

    juce::String translateWithArg (const char* utf8Text, const juce::String& arg)
    {
        // Decoding here keeps a literal with characters beyond ASCII, such as "✓ Saved %1",
        // identical to its key in the table.
        return translateWithArg (fromUtf8 (utf8Text), arg);
    }

    juce::String translateWithArgs (const juce::String& text, const juce::String& arg1, const juce::String& arg2)
    {
        // With "0:10" and "1:20", "cut %1 to %2" becomes "cortado de %1 a %2", then "cortado de
        // 0:10 a %2", then "cortado de 0:10 a 1:20". Placeholders are found by their number and
        // not by their position, so a translation may put "%2" in front of "%1".
        return fillPlaceholder (fillPlaceholder (trevanta::translate (text), "%1", arg1), "%2", arg2);
    }

    juce::String translateWithArgs (const char* utf8Text, const juce::String& arg1, const juce::String& arg2)
    {
        return translateWithArgs (fromUtf8 (utf8Text), arg1, arg2);
    }

    // Hands out the very constant that serves as the key in the table, so the lookup succeeds
    // whatever host the build names. The text is English in either language until it has gone
    // through translate, and the pointer stays valid for the whole run.
    const char* updateSiteUnreachableText()
    {
        return siteUnreachableEnglish;
    }
}
