/*
 * Builds the one HTML page the serve command sends to the browser. The page holds the gallery's
 * style and its own, the filter and New Sounds bars, an empty list, the card template, the drum
 * voice names as JSON, and the script. The select options come from the generator's own lists of
 * categories, styles, characters and scales, so the filters offer only names the sound code knows.
 * options and named turn those lists into escaped option markup, filterBar builds the three bars,
 * and servePage puts everything in order. The script sends each named field of the filter form to
 * /api/sounds, and the list API refuses names it does not know, so a new filter field also needs
 * its name added there.
 */
#include "ServePage.h"

#include "ServeScript.h"
#include "BrowserJobs.h"

#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/gallery/GalleryPage.h"
#include "kivo/gallery/GalleryStyle.h"

#include "generator/Characters.h"
#include "generator/ChoiceNames.h"
#include "generator/SoundGenerator.h"
#include "engine/Patch.h"
#include "patterns/DrumVoices.h"
#include "patterns/Melody.h"
#include "patterns/Scales.h"

#include <string_view>
#include <vector>

namespace kivo::tool
{

namespace
{

/** What the browser adds to the gallery's look: the bars of filters and controls, and a grid whose
    columns fit a phone's 390 pixels as well as a desktop's width. */
constexpr std::string_view serveStyle = R"(
body { padding: 0.8rem; }
main { grid-template-columns: repeat(auto-fill, minmax(min(100%, 340px), 1fr)); }
.bar { display: flex; flex-wrap: wrap; gap: 0.4rem 0.8rem; align-items: flex-end; margin: 0 0 0.8rem; }
.bar label { display: flex; flex-direction: column; font-size: 0.8rem; color: var(--dim); }
.bar label.inline { flex-direction: row; align-items: center; gap: 0.3rem; font-size: 0.9rem; }
select, input, button, textarea { background: var(--ground); color: var(--text); border: 1px solid var(--dim);
                                  border-radius: 4px; padding: 0.25rem 0.4rem; font: inherit; }
input[type=number] { width: 5.5em; }
button { cursor: pointer; background: var(--line); }
.bar-name { align-self: center; color: var(--dim); }
#status { margin: 0; min-height: 1.4em; color: var(--accent); }
article h2 { display: flex; justify-content: space-between; align-items: center; gap: 0.5rem; }
article h2 button { font: 0.85rem system-ui, sans-serif; letter-spacing: 0; }
.star[aria-pressed=true] { color: #f0c75e; border-color: #f0c75e; }
figure { position: relative; margin: 0; }
.player { height: 54px; margin: 0.5rem 0; }
.mark { position: absolute; font-size: 0.7rem; color: #fff; text-shadow: 0 0 3px #000, 0 0 2px #000; pointer-events: none; }
.mark.frequency { left: 4px; transform: translateY(-50%); }
.mark.time { bottom: 2px; transform: translateX(-50%); }
details.kit summary { cursor: pointer; color: var(--accent); }
.voice { display: grid; grid-template-columns: 6.5em 1fr; align-items: center; gap: 0.4rem; }
.voice audio { margin: 0.1rem 0; height: 2.2rem; }
.note { display: flex; gap: 0.4rem; margin-top: 0.5rem; }
.note textarea { flex: 1; min-width: 0; min-height: 2.4em; resize: vertical; }
.actions { display: flex; flex-wrap: wrap; gap: 0.4rem 0.8rem; align-items: center; margin-top: 0.5rem; }
.actions a { color: var(--accent); }
#end { color: var(--dim); }
)";

// Each pair is a value and then a label, and both go through htmlEscaped before they become an
// attribute or element text.
std::string options (const std::vector<std::pair<std::string, std::string>>& choices)
{
    std::string html;
    // The options keep the order of the choices, so the first pair is the one shown until the user
    // picks another.
    for (const auto& [value, label] : choices)
        html += "<option value=\"" + htmlEscaped (value) + "\">" + htmlEscaped (label) + "</option>";
    return html;
}

// Puts the "no choice" pair first, then gives each name its lower-cased form as value and keeps
// the name as label, so "Bass" becomes value "bass" shown as "Bass". The filter form passes an
// empty value, which filterQuery leaves out of the query, and the make form passes "random".
std::vector<std::pair<std::string, std::string>> named (const std::vector<std::string>& names, const char* first,
                                                        const char* firstLabel)
{
    std::vector<std::pair<std::string, std::string>> choices { { first, firstLabel } };
    for (const auto& name : names)
        choices.emplace_back (lowerCase (name), name);
    return choices;
}

std::string filterBar()
{
    // Categories and styles are copied from the fixed name lists, while characters and keys are
    // filled in below.
    std::vector<std::string> categories (categoryNames.begin(), categoryNames.end()), styles (styleNames.begin(), styleNames.end()),
        characters, keys;
    for (int c = 0; c < numCharacters; ++c)
        characters.emplace_back (SoundGenerator::characterName (c));
    // Names each scale on each of the 12 roots through Melody::keyName, the same text that the
    // list shows and that the API's setKey matches back case-insensitively.
    for (const auto scale : scaleNames)
        for (int root = 0; root < 12; ++root)
        {
            Melody melody;
            melody.root = root;
            melody.scaleName = std::string (scale);
            keys.push_back (melody.keyName());
        }
    // Key values keep their case, unlike named's values, and the API reads them either way.
    std::vector<std::pair<std::string, std::string>> keyChoices { { "", "any" } };
    for (const auto& key : keys)
        keyChoices.emplace_back (key, key);
    // The tempo inputs share the bounds minTempo and maxTempo with the API's own tempo check, and
    // Count is capped at maxJobCount. The ids filters, make, autoplay, stop and status are looked
    // up by the script.
    return "<form id=\"filters\" class=\"bar\" role=\"search\" aria-label=\"Filters\">"
           "<label>Category<select name=\"category\">" + options (named (categories, "", "any")) + "</select></label>"
           "<label>Style<select name=\"style\">" + options (named (styles, "", "any")) + "</select></label>"
           "<label>Character<select name=\"character\">" + options (named (characters, "", "any")) + "</select></label>"
           "<label>Key<select name=\"key\">" + options (keyChoices) + "</select></label>"
           "<label>Tempo from<input type=\"number\" name=\"tempo_min\" min=\"" + floatText ((float) minTempo) + "\" max=\""
           + floatText ((float) maxTempo) + "\" step=\"any\"></label>"
           "<label>to<input type=\"number\" name=\"tempo_max\" min=\"" + floatText ((float) minTempo) + "\" max=\""
           + floatText ((float) maxTempo) + "\" step=\"any\"></label>"
           "<label>Made by<select name=\"origin\">" + options ({ { "", "any" }, { "plugin", "plug-in" }, { "tool", "kivo" } })
           + "</select></label>"
           "<label>Note holds<input type=\"search\" name=\"note\"></label>"
           "<label>Sort by<select name=\"sort\">"
           + options ({ { "", "time" }, { "code", "code" }, { "loudness", "synth level" }, { "tempo", "tempo" } }) + "</select></label>"
           "<label>Order<select name=\"order\">" + options ({ { "", "usual" }, { "desc", "descending" }, { "asc", "ascending" } })
           + "</select></label>"
           "<label class=\"inline\"><input type=\"checkbox\" name=\"starred\" value=\"1\">Starred only</label></form>\n"
           "<form id=\"make\" class=\"bar\" aria-label=\"New sounds\"><span class=\"bar-name\">Make new sounds:</span>"
           "<label>Category<select name=\"category\">" + options (named (categories, "random", "Random")) + "</select></label>"
           "<label>Style<select name=\"style\">" + options (named (styles, "random", "Random")) + "</select></label>"
           "<label>Count<input type=\"number\" name=\"count\" value=\"4\" min=\"1\" max=\"" + std::to_string (maxJobCount) + "\"></label>"
           "<button type=\"submit\">New sounds</button></form>\n"
           "<div class=\"bar\"><label class=\"inline\"><input type=\"checkbox\" id=\"autoplay\">Auto-play</label>"
           "<button type=\"button\" id=\"stop\">Stop</button><p id=\"status\" role=\"status\" aria-live=\"polite\"></p></div>\n";
}

/** One card, filled in by the script for each sound. */
constexpr std::string_view cardTemplate = R"(<template id="card"><article tabindex="0">
<h2><span class="code"></span><button type="button" class="star" aria-pressed="false"></button></h2>
<figure><img class="spectrogram" width="960" height="240" alt=""></figure>
<img class="waveform" width="960" height="140" alt="">
<div class="player"></div>
<dl><dt>category</dt><dd class="v-category"></dd><dt>style</dt><dd class="v-style"></dd>
<dt>character</dt><dd class="v-character"></dd><dt>key</dt><dd class="v-key"></dd>
<dt>tempo</dt><dd class="v-tempo"></dd><dt>made by</dt><dd class="v-origin"></dd>
<dt>synth level</dt><dd class="v-synth-level"></dd><dt>preview</dt><dd class="preview-loudness">-</dd>
<dt>made (UTC)</dt><dd class="v-made"></dd></dl>
<details class="kit"><summary>Kit: nine voices</summary></details>
<div class="note"><textarea rows="2"></textarea><button type="button" class="save-note">Save note</button></div>
<div class="actions"><button type="button" class="more">More like this</button>
<a data-file="preview.wav">preview.wav</a><a data-file="patch.txt">patch.txt</a><a data-file="melody.mid">melody.mid</a><a data-file="drums.mid">drums.mid</a></div>
<p class="problem"></p>
</article></template>
)";

} // namespace

// Builds the voice names as a JSON array that the script reads by the id "voices". The script
// makes one player per name at /files/<code>/kit/<name>.wav, so each name must also be the kit's
// file name.
std::string servePage()
{
    std::string voices = "[";
    // A comma goes before every name but the first, so two voices x and y give ["x","y"].
    for (int voice = 0; voice < numDrumVoices; ++voice)
        voices += std::string (voice == 0 ? "" : ",") + "\"" + drumName (voice) + "\"";
    voices += "]";
    // The script comes last and looks up #card, #voices and the bars as soon as it runs, so those
    // must stay above it. The empty main is filled by the script, and the #end line is the element
    // its observer watches to load more.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>Kivo sound library</title>\n<style>"
           + std::string (pageStyle) + std::string (serveStyle) + "</style>\n</head>\n<body>\n"
           "<header class=\"page\"><h1>Kivo sound library</h1>\n<p class=\"keys\">"
           "<kbd>j</kbd>/<kbd>&darr;</kbd> next, <kbd>k</kbd>/<kbd>&uarr;</kbd> previous, <kbd>Space</kbd>/<kbd>p</kbd> play or "
           "pause, <kbd>s</kbd>/<kbd>Esc</kbd> stop, <kbd>a</kbd> auto-play</p></header>\n"
           + filterBar() + "<main id=\"sounds\" aria-label=\"Sounds\"></main>\n<p id=\"end\"></p>\n" + std::string (cardTemplate)
           + "<script type=\"application/json\" id=\"voices\">" + voices + "</script>\n<script>" + std::string (serveScript)
           + "</script>\n</body>\n</html>\n";
}

} // namespace kivo::tool
