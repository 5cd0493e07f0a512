#pragma once

#include "SoundRecord.h"
#include "Sqlite.h"

/** A sound as a row of the library's `sounds` table, and back; only for the library's own files. */
namespace kivo::soundRows
{

// The order of the columns is the order `bind` and `read` use.
inline constexpr const char* columns = "code, parent, kind, origin, sound_counter, melody_counter, category, style, "
                                       "character, root, scale, tempo, patch, melody, kit_code, kit_seed, "
                                       "kit_brightness, kit_style, kit_version, key_check, loudness_lufs, "
                                       "true_peak_dbtp, made_at, starred, note";
// A list leaves out the patch and melody text: kilobytes a row that no line shows.
inline constexpr const char* listColumns = "code, parent, kind, origin, sound_counter, melody_counter, category, style, "
                                           "character, root, scale, tempo, '', '', kit_code, kit_seed, "
                                           "kit_brightness, kit_style, kit_version, key_check, loudness_lufs, "
                                           "true_peak_dbtp, made_at, starred, note";

/** Binds the sound's fields as parameters 1 to 25, in the order of `columns`. */
void bind (sqlite::Statement& statement, const SoundRecord& r);

/** The sound in the row the statement stands on, its columns in the order of `columns`. A damaged row
    gives the nearest sound there is, never undefined behaviour. */
SoundRecord read (const sqlite::Statement& row);

} // namespace kivo::soundRows
