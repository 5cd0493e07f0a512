#include "ServeScript.h"

namespace kivo::tool
{

// Every text from the library goes in as text (textContent, attributes), never as markup. Every request
// carries the token of the page's own address.
const std::string_view serveScript = R"js(
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const filters = document.getElementById("filters");
const making = document.getElementById("make");
const list = document.getElementById("sounds");
const statusLine = document.getElementById("status");
const endLine = document.getElementById("end");
const autoplay = document.getElementById("autoplay");
const template = document.getElementById("card");
const voices = JSON.parse(document.getElementById("voices").textContent);
let next = 0, loading = false, generation = 0, current = -1;

function address(path, params) {
  const query = new URLSearchParams(params || "");
  query.set("token", token);
  return path + "?" + query.toString();
}

async function api(path, body, params) {
  const options = body === undefined ? {} :
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  const response = await fetch(address(path, params), options);
  const answer = await response.json().catch(() => ({ error: "the server's answer was not understood" }));
  if (!response.ok) throw new Error(answer.error || response.statusText);
  return answer;
}

function say(text) { statusLine.textContent = text; }

function filterQuery() {
  const query = new URLSearchParams();
  for (const field of filters.elements) {
    if (!field.name) continue;
    if (field.type === "checkbox") { if (field.checked) query.set(field.name, "1"); }
    else if (field.value !== "") query.set(field.name, field.value);
  }
  return query;
}

function filtersFromAddress() {
  const query = new URLSearchParams(location.search);
  for (const field of filters.elements) {
    if (!field.name) continue;
    if (field.type === "checkbox") field.checked = query.get(field.name) === "1";
    else field.value = query.get(field.name) || field.defaultValue || "";
  }
}

function level(value, unit) { return value === null ? "-" : value.toFixed(1) + " " + unit; }

function cards() { return Array.from(list.querySelectorAll("article")); }

function stopAll() { document.querySelectorAll("audio").forEach(audio => { audio.pause(); }); }

function select(index, play) {
  const all = cards();
  if (all.length === 0) return;
  index = Math.max(0, Math.min(index, all.length - 1));
  if (index !== current) stopAll();
  current = index;
  all.forEach((card, i) => card.classList.toggle("current", i === current));
  all[current].focus({ preventScroll: true });
  all[current].scrollIntoView({ block: "nearest" });
  if (play && autoplay.checked) playOrPause(all[current]);
}

function pauseOthers(audio) {
  document.querySelectorAll("audio").forEach(other => { if (other !== audio) other.pause(); });
}

// A card's player is made when the card comes near the window or is played: a media element with its
// controls is the dearest part of a card, and a list holds many cards.
function player(card) {
  let audio = card.querySelector("audio.preview");
  if (audio) return audio;
  const code = card.dataset.code;
  audio = document.createElement("audio");
  audio.className = "preview";
  audio.controls = true;
  audio.preload = "none";
  audio.src = address("/previews/" + code + ".opus");
  audio.setAttribute("aria-label", "Preview of " + code);
  audio.addEventListener("play", () => pauseOthers(audio));
  // A sound whose folder was gone has it again once it plays: its pictures can be drawn now.
  audio.addEventListener("playing", () => { if (!card.querySelector("img.waveform").src) showPreview(card); });
  card.querySelector(".player").replaceWith(audio);
  return audio;
}

function playOrPause(card) {
  const audio = player(card);
  if (audio.paused) { stopAll(); audio.play().catch(() => {}); } else audio.pause();
}

function marks(figure, seconds) {
  // The spectrogram's scale: 30 Hz at the bottom to 20 kHz at the top, logarithmic.
  const low = Math.log(30), high = Math.log(20000);
  for (const [hertz, name] of [[100, "100 Hz"], [1000, "1 kHz"], [10000, "10 kHz"]]) {
    const mark = document.createElement("span");
    mark.className = "mark frequency";
    mark.style.top = (100 * (1 - (Math.log(hertz) - low) / (high - low))).toFixed(2) + "%";
    mark.textContent = name;
    figure.append(mark);
  }
  const step = seconds > 30 ? 10 : 5;
  for (let t = step; t < seconds - step / 4; t += step) {
    const mark = document.createElement("span");
    mark.className = "mark time";
    mark.style.left = (100 * t / seconds).toFixed(2) + "%";
    mark.textContent = t + " s";
    figure.append(mark);
  }
}

const pictures = new IntersectionObserver(entries => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    pictures.unobserve(entry.target);
    player(entry.target);
    showPreview(entry.target);
  }
}, { rootMargin: "400px" });

async function showPreview(card) {
  const code = card.dataset.code;
  card.querySelector(".problem").textContent = "";
  try {
    const facts = await api("/api/previews/" + code);
    if (!facts.on_disk) {
      card.querySelector(".problem").textContent = "Its folder is not on disk: it is made again, as it was, when it plays.";
      return;
    }
    card.querySelector(".preview-loudness").textContent = level(facts.loudness_lufs, "LUFS");
    const figure = card.querySelector("figure");
    figure.querySelector("img.spectrogram").src = address("/pictures/" + code + "/spectrogram.png");
    card.querySelector("img.waveform").src = address("/pictures/" + code + "/waveform.png");
    marks(figure, facts.seconds);
  } catch (error) {
    card.querySelector(".problem").textContent = error.message;
  }
}

function addVoices(kit, code) {
  for (const voice of voices) {
    const row = document.createElement("div");
    row.className = "voice";
    const name = document.createElement("span");
    name.textContent = voice;
    const audio = document.createElement("audio");
    audio.controls = true;
    audio.preload = "none";
    audio.src = address("/files/" + code + "/kit/" + voice + ".wav");
    audio.setAttribute("aria-label", voice + " of " + code);
    row.append(name, audio);
    kit.append(row);
  }
  kit.querySelectorAll("audio").forEach(audio => audio.addEventListener("play", () => pauseOthers(audio)));
}

function makeCard(sound) {
  const card = template.content.firstElementChild.cloneNode(true);
  const code = sound.code;
  card.dataset.code = code;
  card.id = "sound-" + code;
  card.querySelector(".code").textContent = code;
  const star = card.querySelector(".star");
  const showStar = starred => {
    star.setAttribute("aria-pressed", String(starred));
    star.textContent = starred ? "\u2605 Starred" : "\u2606 Star";
  };
  showStar(sound.starred);
  star.setAttribute("aria-label", "Star " + code);
  star.addEventListener("click", async () => {
    try { showStar((await api("/api/sounds/" + code, { starred: star.getAttribute("aria-pressed") !== "true" })).starred); }
    catch (error) { say(error.message); }
  });
  card.querySelector("img.spectrogram").alt = "Spectrogram of the preview of " + code;
  card.querySelector("img.waveform").alt = "Waveform of the preview of " + code;
  const fields = {
    category: sound.category, style: sound.style, character: sound.character, key: sound.key,
    tempo: sound.tempo === null ? "-" : sound.tempo + " bpm", origin: sound.origin,
    "synth-level": level(sound.loudness_lufs, "LUFS"), made: sound.time.replace("T", " ").substring(0, 19),
  };
  for (const [name, value] of Object.entries(fields)) card.querySelector(".v-" + name).textContent = value;
  // The kit's nine players are made when it is opened: nine media elements a card slow a long list.
  const kit = card.querySelector(".kit");
  kit.addEventListener("toggle", () => { if (kit.open && !kit.querySelector("audio")) addVoices(kit, code); });
  for (const link of card.querySelectorAll("a[data-file]")) link.href = address("/files/" + code + "/" + link.dataset.file);
  const note = card.querySelector("textarea");
  note.value = sound.note;
  note.setAttribute("aria-label", "Note of " + code);
  card.querySelector(".save-note").addEventListener("click", async () => {
    try { note.value = (await api("/api/sounds/" + code, { note: note.value })).note; say("Note of " + code + " saved"); }
    catch (error) { say(error.message); }
  });
  card.querySelector(".more").addEventListener("click", () => runJob({ vary: code, count: 1 }, "Varying " + code));
  card.addEventListener("focusin", () => {
    const index = cards().indexOf(card);
    if (index !== current) { current = index; cards().forEach((other, i) => other.classList.toggle("current", i === index)); }
  });
  pictures.observe(card);
  return card;
}

async function loadMore() {
  if (loading || next === null) return;
  loading = true;
  const mine = generation;
  const query = filterQuery();
  query.set("offset", String(next));
  try {
    const page = await api("/api/sounds", undefined, query);
    if (mine !== generation) return;
    // Sounds made since the list began push the pages along: one already shown is not shown twice.
    page.sounds.filter(sound => !document.getElementById("sound-" + sound.code)).forEach(sound => list.append(makeCard(sound)));
    next = page.next;
    const empty = filterQuery().toString() === "" ? "No sounds yet: make some with New sounds above, or kivo new."
                                                  : "No sound passes these filters.";
    endLine.textContent = next === null ? (cards().length === 0 ? empty : "The end of the list.") : "";
  } catch (error) {
    if (mine === generation) { say(error.message); next = null; }
  } finally {
    if (mine === generation) loading = false;
  }
  if (next !== null && endLine.getBoundingClientRect().top < innerHeight + 600) loadMore();
}

function reload() {
  generation += 1;
  loading = false;
  next = 0;
  current = -1;
  stopAll();
  list.replaceChildren();
  const query = filterQuery();
  query.set("token", token);
  history.replaceState(null, "", "?" + query.toString());
  loadMore();
}

async function runJob(request, what) {
  try {
    const job = await api("/api/jobs", request);
    say(what + ": starting");
    let shown = 0;
    for (;;) {
      const state = await api("/api/jobs/" + job.id);
      await addCards(state.codes.slice(shown));
      shown = state.codes.length;
      say(what + ": " + state.done + " of " + state.count + " written" + (state.error ? "; " + state.error : ""));
      if (state.finished) break;
      await new Promise(resolve => setTimeout(resolve, 500));
    }
  } catch (error) { say(error.message); }
}

async function addCards(codes) {
  // New sounds are the newest: they lead a list in time order, else the list is reloaded to place them.
  // Those the filters keep out stay out.
  if (codes.length === 0) return;
  const query = filterQuery();
  if ((query.get("sort") || "time") !== "time" || query.get("order") === "asc") { reload(); return; }
  query.set("count", String(Math.min(codes.length + 20, 500)));
  const page = await api("/api/sounds", undefined, query);
  const fresh = page.sounds.filter(sound => codes.includes(sound.code) && !document.getElementById("sound-" + sound.code));
  for (const sound of fresh.reverse()) {
    list.prepend(makeCard(sound));
    if (current >= 0) current += 1;
  }
}

filtersFromAddress();
filters.addEventListener("change", reload);
filters.addEventListener("submit", event => { event.preventDefault(); reload(); });
making.addEventListener("submit", event => {
  event.preventDefault();
  const data = new FormData(making);
  runJob({ category: data.get("category"), style: data.get("style"), count: Number(data.get("count")) }, "New sounds");
});
document.getElementById("stop").addEventListener("click", stopAll);
new IntersectionObserver(entries => { if (entries.some(entry => entry.isIntersecting)) loadMore(); }).observe(endLine);

document.addEventListener("keydown", event => {
  const target = event.target;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
      || target instanceof HTMLButtonElement) return;
  const key = event.key;
  // Inside a focused player the arrows and Space are the player's: they seek and play.
  if (target instanceof HTMLAudioElement && (key.startsWith("Arrow") || key === " ")) return;
  if (key === "j" || key === "ArrowDown" || key === "ArrowRight") { select(current + 1, true); event.preventDefault(); }
  else if (key === "k" || key === "ArrowUp" || key === "ArrowLeft") { select(current - 1, true); event.preventDefault(); }
  else if (key === " " || key === "p") { if (current < 0) select(0, false); playOrPause(cards()[current]); event.preventDefault(); }
  else if (key === "s" || key === "Escape") { stopAll(); event.preventDefault(); }
  else if (key === "a") { autoplay.checked = !autoplay.checked; event.preventDefault(); }
});
loadMore();
)js";

} // namespace kivo::tool
