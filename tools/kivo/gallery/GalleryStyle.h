#pragma once

#include <string_view>

namespace kivo::tool
{

/** The look of the gallery and of the page `kivo serve` serves, which adds its own rules after it: cards
    in a grid as wide as the window allows, dark like a studio's screens. */
inline constexpr std::string_view pageStyle = R"(
:root { color-scheme: dark; --ground: #101216; --card: #1a1d23; --line: #2c313a; --text: #e6e8ec;
        --dim: #9aa3b0; --accent: #5ec8f0; }
* { box-sizing: border-box; }
body { margin: 0; padding: 1.2rem; background: var(--ground); color: var(--text);
       font: 15px/1.4 system-ui, sans-serif; }
header.page { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.5rem 2rem; margin-bottom: 1rem; }
h1 { font-size: 1.3rem; margin: 0; }
.keys { color: var(--dim); margin: 0; }
kbd { border: 1px solid var(--line); border-radius: 3px; padding: 0 0.3em; font: 0.85em ui-monospace, monospace; }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 420px), 1fr)); gap: 1rem; }
article { background: var(--card); border: 2px solid var(--line); border-radius: 8px; padding: 0.8rem;
          outline: none; }
article.current { border-color: var(--accent); }
article h2 { margin: 0 0 0.4rem; font: 600 1.1rem ui-monospace, monospace; letter-spacing: 0.05em; }
article img { display: block; width: 100%; height: auto; border-radius: 4px; background: #15171c; }
article img + img { margin-top: 4px; }
audio { width: 100%; margin: 0.5rem 0; }
dl { display: grid; grid-template-columns: auto 1fr auto 1fr; gap: 0.1rem 0.8rem; margin: 0.3rem 0; }
dt { color: var(--dim); }
dd { margin: 0; }
.files { display: flex; flex-wrap: wrap; }
.files a { color: var(--accent); margin-right: 0.8rem; }
.recall { display: flex; gap: 0.4rem; margin-top: 0.5rem; }
.recall input { flex: 1; min-width: 0; background: var(--ground); color: var(--text); border: 1px solid var(--line);
                border-radius: 4px; padding: 0.25rem 0.4rem; font: 0.85rem ui-monospace, monospace; }
.recall button { background: var(--line); color: var(--text); border: 1px solid var(--dim); border-radius: 4px;
                 padding: 0.25rem 0.7rem; cursor: pointer; }
.copied { color: var(--accent); font-size: 0.85rem; min-height: 1.2em; margin: 0.2rem 0 0; }
.problem { color: #f0a35e; font-size: 0.85rem; margin: 0.3rem 0 0; }
)";

} // namespace kivo::tool
