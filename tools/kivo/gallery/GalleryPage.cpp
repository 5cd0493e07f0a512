/*
 * Builds the gallery as one self-contained HTML page: a head with the generator mark and the
 * style, one card per entry, and a script that drives the cards from the keyboard. galleryPage
 * assembles the page and calls appendCard for each entry; appendCard uses appendField for the
 * metadata list. Every text passes through htmlEscaped, and every file path passes through linkTo
 * and then htmlEscaped before it reaches an attribute. isGalleryPage looks for the mark in the
 * head to tell these pages from others. The script depends on the markup appendCard writes:
 * articles directly under main, an audio element, and the .recall input and button with a .copied
 * line.
 */
#include "GalleryPage.h"

#include "GalleryStyle.h"
#include "PreviewPictures.h"

#include <cstdio>
#include <string_view>

namespace kivo::tool
{

namespace
{

/** Next and previous sound, play and pause, copy: keys a person auditioning keeps a hand on. The
    clipboard may be closed to a page opened from the file system; the command is then selected in its
    field, for Ctrl+C. */
constexpr std::string_view pageScript = R"(
"use strict";
const cards = Array.from(document.querySelectorAll("main > article"));
let current = -1;

function select(index) {
  if (cards.length === 0) return;
  current = (index + cards.length) % cards.length;
  cards.forEach((card, i) => card.classList.toggle("current", i === current));
  cards[current].focus({ preventScroll: true });
  cards[current].scrollIntoView({ block: "nearest" });
}

function playOrPause(card) {
  const audio = card.querySelector("audio");
  if (!audio) return;
  if (audio.paused) {
    document.querySelectorAll("audio").forEach(other => { if (other !== audio) other.pause(); });
    audio.play().catch(() => {});
  } else {
    audio.pause();
  }
}

function copyRecall(card) {
  const field = card.querySelector(".recall input");
  const status = card.querySelector(".copied");
  if (!field) return;
  const selectField = () => {
    field.focus();
    field.select();
    let copied = false;
    try { copied = document.execCommand("copy"); } catch (e) { copied = false; }
    status.textContent = copied ? "Copied to the clipboard" : "Selected: press Ctrl+C to copy";
  };
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(field.value).then(
      () => { status.textContent = "Copied to the clipboard"; },
      selectField);
  } else {
    selectField();
  }
}

cards.forEach((card, i) => {
  card.addEventListener("focusin", () => {
    current = i;
    cards.forEach((other, j) => other.classList.toggle("current", j === i));
  });
  const button = card.querySelector(".recall button");
  if (button) button.addEventListener("click", () => copyRecall(card));
  const audio = card.querySelector("audio");
  if (audio) audio.addEventListener("play", () => {
    document.querySelectorAll("audio").forEach(other => { if (other !== audio) other.pause(); });
  });
});

document.addEventListener("keydown", event => {
  const target = event.target;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (target instanceof HTMLInputElement || target instanceof HTMLButtonElement) return;
  const key = event.key;
  if (key === "j" || key === "ArrowDown" || key === "ArrowRight") { select(current + 1); event.preventDefault(); }
  else if (key === "k" || key === "ArrowUp" || key === "ArrowLeft") { select(current - 1); event.preventDefault(); }
  else if ((key === " " || key === "p") && !(target instanceof HTMLAudioElement)) {
    if (current < 0) select(0);
    playOrPause(cards[current]);
    event.preventDefault();
  }
  else if (key === "c" && current >= 0) { copyRecall(cards[current]); event.preventDefault(); }
});
)";

// Writes one dt/dd pair, and an empty value shows as "-" so every field keeps a visible row. The
// label is appended unescaped, so callers pass only literal names.
void appendField (std::string& html, const char* label, const std::string& value)
{
    html += "<dt>";
    html += label;
    html += "</dt><dd>" + htmlEscaped (value.empty() ? "-" : value) + "</dd>";
}

void appendCard (std::string& html, const GalleryEntry& e)
{
    const auto code = htmlEscaped (e.code);
    // The code is escaped once and reused in the id, the data attribute, the heading and the alt
    // text. tabindex 0 makes the card focusable, which the script's select and focusin handling
    // rely on.
    html += "<article tabindex=\"0\" id=\"sound-" + code + "\" data-code=\"" + code + "\">\n<h2>" + code + "</h2>\n";
    // The pictures' sizes are given so that the page does not jump as lazily loaded pictures arrive.
    const auto picture = [&] (const std::string& file, int height, const char* what)
    {
        // A picture with no file is left out rather than drawn as a broken image; its width is the
        // shared pictureWidth and its height is the picture's own.
        if (! file.empty())
            html += "<img src=\"" + htmlEscaped (linkTo (file)) + "\" loading=\"lazy\" width=\"" + std::to_string (pictureWidth)
                    + "\" height=\"" + std::to_string (height) + "\" alt=\"" + what + " of the preview of " + code + "\">\n";
    };
    picture (e.waveform, waveformHeight, "Waveform");
    picture (e.spectrogram, spectrogramHeight, "Spectrogram");
    // With preload set to none, no preview is fetched until it is played, which keeps a page of
    // many sounds light to open.
    if (! e.preview.empty())
        html += "<audio controls preload=\"none\" src=\"" + htmlEscaped (linkTo (e.preview)) + "\"></audio>\n";
    html += "<dl>";
    appendField (html, "category", e.category);
    appendField (html, "style", e.style);
    appendField (html, "character", e.character);
    appendField (html, "key", e.key);
    appendField (html, "tempo", e.tempo);
    appendField (html, "loudness", e.loudness);
    html += "</dl>\n<p class=\"files\">";
    // The link labels are fixed file names in a fixed order. Each label points at its own path
    // field and is left out when that field is empty, as it is for a missing or damaged file.
    const std::pair<const char*, const std::string*> files[] = {
        { "patch.txt", &e.patch }, { "melody.mid", &e.melody }, { "drums.mid", &e.drums }, { "kit", &e.kit },
        { "preview.wav", &e.preview },
    };
    for (const auto& [name, file] : files)
        if (! file->empty())
            html += "<a href=\"" + htmlEscaped (linkTo (*file)) + "\">" + name + "</a>";
    html += "</p>\n";
    // The recall block appears only when there is a command. copyRecall writes its status into the
    // .copied paragraph, so that paragraph is emitted with every recall input and button.
    if (! e.recall.empty())
        html += "<div class=\"recall\"><input type=\"text\" readonly value=\"" + htmlEscaped (e.recall)
                + "\" aria-label=\"Recall command of " + code + "\"><button type=\"button\">Copy</button></div>"
                  "<p class=\"copied\" aria-live=\"polite\"></p>\n";
    // Each problem phrase becomes its own escaped paragraph at the foot of the card.
    for (const auto& problem : e.problems)
        html += "<p class=\"problem\">" + htmlEscaped (problem) + "</p>\n";
    html += "</article>\n";
}

} // namespace

// Maps the five characters that matter in content and in quoted attributes to entities, so the
// result can go into either; for example, a"b<c becomes a&quot;b&lt;c. All other bytes, including
// multi-byte UTF-8, pass through unchanged.
std::string htmlEscaped (const std::string& text)
{
    std::string html;
    html.reserve (text.size());
    for (const char c : text)
    {
        switch (c)
        {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            // A NUL byte is written as the replacement character instead of being passed into the
            // page.
            case '\0': html += "&#xfffd;"; break;
            default: html += c;
        }
    }
    return html;
}

std::string linkTo (const std::string& path)
{
    // '/' stays literal so path separators keep working in the link, and '.' keeps file extensions
    // readable.
    constexpr std::string_view unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/";
    std::string link;
    for (const char c : path)
    {
        if (unreserved.find (c) != std::string_view::npos)
            link += c;
        else
        {
            char escape[4];
            // Any other byte becomes '%' plus two upper-case hex digits, one byte at a time: a
            // space gives %20, and é in UTF-8 gives %C3%A9. escape[4] holds the '%', the two
            // digits and the terminator.
            std::snprintf (escape, sizeof (escape), "%%%02X", (unsigned) (unsigned char) c);
            link += escape;
        }
    }
    return link;
}

bool isGalleryPage (const std::string& html)
{
    // The mark stands in the head, before anything a sound's text could put into the page; the head
    // may be cut short, as the reader takes only the page's start.
    const auto head = html.substr (0, html.find ("</head>"));
    // With no </head>, find returns npos and substr keeps the whole text, so a start cut before
    // the head closes still counts. A mark that appears only in a page's body never counts.
    return head.find (galleryPageMark) != std::string::npos;
}

std::string galleryPage (const std::string& title, const std::vector<GalleryEntry>& entries)
{
    // The mark follows right after the two meta tags, ahead of the style, so it falls within the
    // short start of the file that is read to recognise the page.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       + std::string (galleryPageMark) + "\n"
                       // No request for a site icon: the page is opened from the file system.
                       "<link rel=\"icon\" href=\"data:,\">\n<title>"
                       + htmlEscaped (title) + "</title>\n<style>" + std::string (pageStyle) + "</style>\n</head>\n<body>\n"
                       + "<header class=\"page\"><h1>" + htmlEscaped (title) + "</h1>\n<p class=\"keys\">"
                       "<kbd>j</kbd>/<kbd>&darr;</kbd> next, <kbd>k</kbd>/<kbd>&uarr;</kbd> previous, "
                       "<kbd>Space</kbd>/<kbd>p</kbd> play or pause, <kbd>c</kbd> copy the recall command</p></header>\n"
                       "<main>\n";
    for (const auto& entry : entries)
        appendCard (html, entry);
    // An empty gallery is still a whole page, with a hint in place of cards.
    if (entries.empty())
        html += "<p>No sounds here yet: make some with <code>kivo new --count 10</code>.</p>\n";
    // The script goes last in the body so that the articles already exist when it queries them at
    // load.
    html += "</main>\n<script>" + std::string (pageScript) + "</script>\n</body>\n</html>\n";
    return html;
}

} // namespace kivo::tool
